// End to end: the RC sample run stand-alone with its map or page file spoilt as a
// new user or a hostile file would. Each run stops with its message, writes no
// output file and stays within its memory; the sample itself still runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/testsupport.hpp"

namespace kesta {
namespace {

namespace fs = std::filesystem;

// A copy of the RC sample in a fresh folder.
class SampleCopy : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sample = fs::path(KESTA_SAMPLES) / "rc";
        for (const char* name : {"rc.map", "rc.dta", "answers.txt"}) fs::copy_file(sample / name, dir_.path() / name);
        map_ = test::read_file(dir_.path() / "rc.map");
        dta_ = test::read_file(dir_.path() / "rc.dta");
    }
    // The map file with a line put in after the one that starts with `after`.
    std::string map_with(const std::string& after, const std::string& line) const {
        std::string m = map_;
        const std::size_t at = m.find('\n', m.find(after));
        return m.insert(at + 1, line + "\n");
    }
    // The map file with the text `from` replaced by `to`.
    std::string map_replacing(const std::string& from, const std::string& to) const {
        std::string m = map_;
        return m.replace(m.find(from), from.size(), to);
    }
    test::RunResult run(const test::RunLimits& limits = {}) const {
        return test::run_kesta("-startup:alone", test::read_file(dir_.path() / "answers.txt"), dir_.path(), limits);
    }
    bool wrote_output() const { return fs::exists(dir_.path() / "rc.inf") || fs::exists(dir_.path() / "rc_01.out"); }
    void write(const std::string& name, const std::string& text) const { dir_.write(name, text); }
    test::TempDir dir_;
    std::string map_, dta_;
};

// Dimensions whose tables the machine cannot hold stop before anything is
// allocated, with the bytes asked and what asked for them. Run with the address
// space limited to 4 GiB, so that a failure cannot harm the machine.
TEST_F(SampleCopy, DimensionsBeyondMemoryStopWithTheAllocationMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not start under an address-space limit";
#endif
    struct Row {
        const char* line;
        const char* share;  // the largest share named on the report line
    } const rows[] = {
        {" BRANCHES = 2147483647", "largest: BRANCHES = 2147483647: "},
        {" SUBSYS = 2147483647", "largest: SUBSYS = 2147483647: "},
        {" NNODES = 2147483647", "largest: NNODES = 2147483647: 2 tables of 8589934588 bytes"},
        {" TX = 2147483647", "largest: TX = 2147483647: 1 table of 17179869176 bytes"},
        {" NODES = 65536", "largest: NODES = 65536: "},
    };
    const test::RunLimits limits{4L << 20, 5};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        write("rc.map", map_with(" OCNS", r.line));  // a later line overrides the sample's own
        const test::RunResult res = run(limits);
        EXPECT_NE(res.status, 0);
        EXPECT_NE(res.status, 124) << "still running after 5 s";
        const std::size_t at = res.out.find(" Problems in dynamic allocation from data file\n");
        ASSERT_NE(at, std::string::npos) << res.out << res.err;
        // The next line: the bytes asked, then the largest shares.
        const std::string next = res.out.substr(at).substr(res.out.substr(at).find('\n') + 1);
        EXPECT_EQ(next.find(" "), 0u);
        EXPECT_NE(next.find(" bytes asked, 4294967296 available; "), std::string::npos) << next;
        EXPECT_LT(next.find(r.share), next.find('\n')) << next;
        EXPECT_NE(res.out.find(" ERROR: Abnormal termination of KESTA by RDDIM"), std::string::npos);
        EXPECT_FALSE(wrote_output());
    }
    // A channel count whose extent does not fit 32 bits keeps its plain stop.
    write("rc.map", map_with(" OCNS", " OCNS = 2147483647"));
    const test::RunResult res = run(limits);
    EXPECT_NE(res.out.find(" Problems in dynamic allocation from data file\n ===="), std::string::npos) << res.out;
    EXPECT_FALSE(wrote_output());

    write("rc.map", map_);
    EXPECT_EQ(run(limits).status, 0);
    EXPECT_TRUE(fs::exists(dir_.path() / "rc_01.out"));
}

// OCNList: takes OCNS records; a data line after them means the count and the
// lines differ. One too few takes the MAP: line as a description and leaves its
// node map; one too many leaves the extra description.
TEST_F(SampleCopy, ChannelDescriptionsThatDoNotMatchTheCountStop) {
    const std::string message = " descriptions: a data line follows them: ";
    std::string two_channels = map_replacing(" OCNS = 1\n", " OCNS = 2\n");
    two_channels.erase(two_channels.find("! The page:"), two_channels.find("MAP:") - two_channels.find("! The page:"));
    const struct Row {
        const char* name;
        std::string map;
        std::string line;
    } rows[] = {
        {"one too few", two_channels, " OCNList: does not hold OCNS =           2" + message + " 1 1 1"},
        {"one too many", map_replacing("Vcap           capacitor voltage, V\n",
                                       "Vcap           capacitor voltage, V\nIcap           capacitor current, A\n"),
         " OCNList: does not hold OCNS =           1" + message + "Icap           capacitor current, A"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write("rc.map", r.map);
        const test::RunResult res = run();
        EXPECT_NE(res.status, 0);
        EXPECT_NE(res.out.find("\n" + r.line + "\n"), std::string::npos) << res.out;
        EXPECT_NE(res.out.find(" ERROR: Abnormal termination of KESTA by RDOCNLIST"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir_.path() / "rc_01.out"));
    }
}

// An INCLUDE line ends its section; the included file must bring its own header.
// Behind one, the included branches give the same records as written in place.
TEST_F(SampleCopy, IncludedBranchesNeedTheirOwnHeader) {
    ASSERT_EQ(run().status, 0);
    const std::string in_place = test::read_file(dir_.path() / "rc_01.out");
    const std::string branches = " 0 1 RE 10.0 100.0\n 1 0 C 10.0\n";
    write("rc.dta", "BRANCHES:\nINCLUDE rcbr.inc\nENDPAGE\n");

    fs::remove(dir_.path() / "rc_01.out");
    fs::remove(dir_.path() / "rc.inf");
    write("rcbr.inc", "! the branches alone\n" + branches + "ENDPAGE\n");
    test::RunResult res = run();
    EXPECT_NE(res.status, 0);
    EXPECT_NE(res.out.find(" Data line before any section header in the included file rcbr.inc\n"
                           "    0 1 RE 10.0 100.0\n"),
              std::string::npos)
        << res.out;
    EXPECT_FALSE(fs::exists(dir_.path() / "rc_01.out"));

    write("rcbr.inc", "BRANCHES:\n" + branches + "ENDPAGE\n");
    res = run();
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_EQ(res.out.find("Unknown data file section"), std::string::npos) << res.out;
    EXPECT_EQ(test::read_file(dir_.path() / "rc_01.out"), in_place);
}

}  // namespace
}  // namespace kesta
