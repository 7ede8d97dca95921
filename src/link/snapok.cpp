// The check of the snapshot a run starts from.
#include <cmath>
#include <fstream>
#include <string>

#include "link/settings.hpp"
#include "run/inputpos.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/snapfiles.hpp"

namespace kesta {

namespace {

const Text12 kSnapOk("SNAP_OK");

void say(std::string_view text) {
    FreeRecord r;
    r << text;
    r.write();
}

// The snapshot's lines from its first data line on (comment and blank lines
// before it passed over), for the free-form read of that line.
class SnapLines : public LineSource {
public:
    explicit SnapLines(std::ifstream& in) : in_(in) {}
    // Finds the first data line; false at the end of the file.
    bool first_data_line(std::string& line) {
        while (std::getline(in_, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto at = line.find_first_not_of(' ');
            if (at == std::string::npos) continue;
            if (line[0] == 'C' || line[0] == 'c' || line[at] == '!' || line[at] == '/') continue;
            pending_ = line;
            have_ = true;
            return true;
        }
        return false;
    }
    bool next_line(std::string& line) override {
        if (have_) {
            line = pending_;
            have_ = false;
            return true;
        }
        return static_cast<bool>(std::getline(in_, line));
    }

private:
    std::ifstream& in_;
    std::string pending_;
    bool have_ = false;
};

// The first token of a line: leading blanks, quotes and '#' passed over, ending
// at a blank, '=' or a quote.
std::string_view first_token(std::string_view line) {
    const auto start = line.find_first_not_of(" '\"#");
    if (start == std::string_view::npos) return {};
    const auto end = line.find_first_of(" ='\"", start);
    return line.substr(start, end == std::string_view::npos ? end : end - start);
}

}  // namespace

void SNAP_OK(Logical& ok, Real& start) {
    const std::string name = snap_start_name(STARTFILE);
    DATAFNAME = name;
    std::ifstream in(name);
    if (!in) {
        say("KESTA: Error while opening file for read: " + name);
        ABORTRUN(Text12("OPENFILE1"), 0);
    }
    SnapLines lines(in);
    std::string line;
    if (!lines.first_data_line(line)) {
        say("KESTA: Unexpected End_Of_File");
        ABORTRUN(kSnapOk, 1);
    }
    CURLINE = line;
    const std::string_view token = first_token(CURLINE.view());
    if (token.empty() || token[0] != '4') {
        say("ERROR: KESTA: Incompatible snap-shot file");
        if (token == "******") say("Seems like a VORIK V2 snap-shot file");
        if (!token.empty() && token[0] == '3') say("Seems like a VORIK V3 snap-shot file");
        ABORTRUN(kSnapOk, 1);
    }
    Real version = 0.0, time = 0.0, delt = 0.0;
    ListRead rd(lines);
    rd >> version >> time >> delt;
    if (rd.status() == ReadStatus::EndOfFile) {
        say("KESTA: Unexpected End_Of_File");
        ABORTRUN(kSnapOk, 1);
    }
    if (!rd.ok()) {
        say("KESTA: Error while reading snap file:");
        ABORTRUN(kSnapOk, 1);
    }
    in.close();
    if (std::fabs(version - VERSION) > 1e-6) {
        const Int zero = 0;
        const Real none = 0.0;
        OUTMSG(107, zero, zero, zero, none, none, STARTFILE.view().substr(0, 10));
        ABORTRUN(kSnapOk, 1);
    }
    TIME = time;
    DELT = delt;
    // Snapshot times count from the snapshot's start.
    if (SNAPREQ) TSNAP += TIME;
    ok = true;
    start = TIME;
}

}  // namespace kesta
