// End to end: the engine with the stand-in case runs the RC sample stand-alone with
// snapshots, and a second run continues from one of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using kesta::test::lines_of;
using kesta::test::read_file;
using kesta::test::run_kesta;

// Console answers: a data start with numbered snapshots every 1 ms, map file
// rc.map, one run, output files rc, no plot.
const char* kWithSnapshots = "0\n-2\n1e-3\nsnap\nrc.map\n1\n1\nrc\n0\n";
// A snapshot start from `from`, a snapshot 1 ms after it into cont.snp, output
// files rc2, running on for 1 ms.
std::string continued(const std::string& from) {
    return "1\n1\n1e-3\ncont\n0\n1\n1\nrc2\n0\n" + from + "\n1e-3\n";
}

// The RC sample in dir (its map file as `map` makes it), run with its snapshots.
void start(const fs::path& dir, const std::function<std::string(std::string)>& map = {}) {
    const fs::path sample = fs::path(KESTA_SAMPLES) / "rc";
    fs::copy_file(sample / "rc.dta", dir / "rc.dta");
    const std::string text = read_file(sample / "rc.map");
    std::ofstream(dir / "rc.map") << (map ? map(text) : text);
    const auto r = run_kesta("-startup:alone", kWithSnapshots, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// The run continued from the snapshot at 1 ms writes, at 2 ms, the very snapshot the
// whole run wrote there, and the same output records from 1 ms on.
void expect_continued_run_matches(const fs::path& dir) {
    const auto r = run_kesta("-startup:alone", continued("snap_01"), dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("***ERROR**"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(dir / "cont.snp")) << r.out;
    EXPECT_EQ(read_file(dir / "cont.snp"), read_file(dir / "snap_02.snp"));

    const std::vector<std::string> whole = lines_of(read_file(dir / "rc_01.out"));
    const std::vector<std::string> cont = lines_of(read_file(dir / "rc2_01.out"));
    ASSERT_EQ(whole.size(), 22u);  // the title, then 0 to 2 ms every 0.1 ms
    ASSERT_EQ(cont.size(), 11u);   // the title, then 1.1 to 2 ms
    EXPECT_EQ(std::vector<std::string>(cont.begin() + 1, cont.end()),
              std::vector<std::string>(whole.begin() + 12, whole.end()));
}

class SnapshotRun : public ::testing::Test {
protected:
    kesta::test::TempDir dir;
    void SetUp() override { start(dir.path()); }
};

TEST_F(SnapshotRun, ContinuedRunMatchesTheWholeRun) { expect_continued_run_matches(dir.path()); }

// A subsystem of the map with a node that no branch touches: the snapshot's
// dimensions hold the nodes in use, and the run started from it reads its subsystem
// sizes within them and continues as the whole run went on.
TEST(SnapshotRunOfAnUntouchedNode, ContinuedRunMatchesTheWholeRun) {
    kesta::test::TempDir dir;
    start(dir.path(), [](std::string map) {
        for (const auto& [from, to] : {std::pair{" NODES = 1\n", " NODES = 2\n"},
                                       {" NNODES = 3\n", " NNODES = 4\n"},
                                       {"SUBSYSDIM:\n 1 1\n", "SUBSYSDIM:\n 1 2\n"},
                                       {"MAP: rc.dta\n 1 1 1\n", "MAP: rc.dta\n 1 2 1 2\n"}})
            map = kesta::test::replaced_once(map, from, to);
        return map;
    });
    expect_continued_run_matches(dir.path());
}

// A damaged snapshot stops the start with the message of what is wrong and a
// status that is not 0.
TEST_F(SnapshotRun, DamagedSnapshotsStop) {
    const std::string good = read_file(dir.path() / "snap_01.snp");
    auto replaced = [&](const std::string& from, const std::string& to) {
        return kesta::test::replaced_once(good, from, to);
    };
    struct Case {
        std::string text;
        const char* message;
        const char* routine;
    };
    const std::size_t ocn = good.find(" !OCN:");
    const Case cases[] = {
        {good.substr(0, good.find(" !RLG")), "KESTA: Unexpected end of file while reading snapfile", "READSNP"},
        {replaced(" !GEQ\n 0.1", " !GEQ\n 0.x"), "KESTA: Error while reading snap file", "READSNP"},
        {replaced("2 / Branches", "7 / Branches"), "KESTA: Value out of range in snap file: NBRANCH = 7", "READSNP"},
        {good.substr(0, ocn + 19), "Unexpected End_Of_File", "READSTORS"},
        {kesta::test::replaced_once(good, "\n  9", "\n  x"), "Error while reading data from line:", "READSTORS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::ofstream(dir.path() / "bad.snp") << c.text;
        const auto r = run_kesta("-startup:alone", continued("bad"), dir.path());
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.routine), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Data file name: "), std::string::npos) << r.out;  // the stop names the file read
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// A map file whose channel count the process cannot hold refuses the start as a
// data start refuses it: the count beyond what the arrays can index, and a count
// whose arrays exceed the address space the process is given (run in a child whose
// address space is limited, which the address sanitizer's own mappings exceed).
TEST_F(SnapshotRun, MapUpdateOfMoreChannelsThanTheProcessHoldsStops) {
    const std::string map = read_file(dir.path() / "rc.map");
    for (const char* ocns : {"2147483647", "2000000000"}) {
        SCOPED_TRACE(ocns);
        std::ofstream(dir.path() / "rc.map")
            << kesta::test::replaced_once(map, " OCNS = 1\n", std::string(" OCNS = ") + ocns + "\n");
        const auto r = run_kesta("-startup:alone", continued("snap_01"), dir.path(), {.vmem_kib = 3000000});
        EXPECT_NE(r.out.find(" Problems in dynamic allocation from data file"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find(" bytes asked, "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Abnormal termination of KESTA by UPDATE_MAP"), std::string::npos) << r.out << r.err;
    }
}
#endif

}  // namespace
