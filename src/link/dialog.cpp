// The console dialog of a stand-alone start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "link/settings.hpp"
#include "run/inputpos.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"

namespace kesta {

namespace {

// Bad and End are kept apart because a bad answer can be asked again, while ended console input
// cannot. The readers below store a value only together with Ok.
enum class Answer { Ok, Bad, End };

const Int ZERO = 0;
const Real NONE = 0.0;

void msg(Int number, std::string_view text = {}, Real x1 = 0.0) { OUTMSG(number, ZERO, ZERO, ZERO, x1, NONE, text); }

void say(std::string_view text) {
    FreeRecord r;
    r << text;
    r.write();
}

// One answer line from the console input.
bool read_line(std::string& line) {
    // Pending output has to appear before the read blocks for a reply.
    std::fflush(stdout);
    if (!std::getline(std::cin, line)) return false;
    // A line ended by CR LF still carries the CR after getline; left in, it would become part of a
    // file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// An integer from the first 6 columns; a blank field reads as 0.
Answer read_int(Int& v) {
    std::string line;
    if (!read_line(line)) return Answer::End;
    // Columns past the sixth are dropped without complaint: 1234567 reads as 123456.
    const std::string field = line.substr(0, 6);
    if (field.find_first_not_of(' ') == std::string::npos) {
        v = 0;
        return Answer::Ok;
    }
    // Parsed into a local, so a Bad answer leaves the caller's v as it was.
    Int x = 0;
    ListRead rd{std::string_view(field)};
    rd >> x;
    if (!rd.ok()) return Answer::Bad;
    v = x;
    return Answer::Ok;
}

// A file name from the first 34 columns.
Answer read_name(Text34& name) {
    std::string line;
    if (!read_line(line)) return Answer::End;
    // A blank line is Ok here too; questions 3 and 8 refuse it themselves by testing the first
    // character.
    name = std::string_view(line).substr(0, 34);
    return Answer::Ok;
}

// Hands console lines to ListRead, so its requests for a further line get the same flush and CR
// handling as the other answers.
class ConsoleLines : public LineSource {
public:
    bool next_line(std::string& line) override { return read_line(line); }
};

// A real, free-form (it may stand on a later line); nan and inf are no times.
Answer read_real(Real& v) {
    ConsoleLines con;
    Real x = 0.0;
    ListRead rd(con);
    rd >> x;
    // Tested before ok(), so that ended input is not counted as one more bad answer.
    if (rd.status() == ReadStatus::EndOfFile) return Answer::End;
    if (!rd.ok() || !std::isfinite(x)) return Answer::Bad;
    v = x;
    return Answer::Ok;
}

// The end of console input ends the dialog as the fourth invalid answer would.
[[noreturn]] void input_ended() {
    // Raised to 3 so that the next count is the fourth. ABORTRUN covers a return from DLGRETRY,
    // since this function must not return.
    DLGTRIES = std::max<Int>(DLGTRIES, 3);
    DLGRETRY();
    ABORTRUN(Text12("OUTMSG"), 0);
}

}  // namespace

// Rewrites the first lower-case ".dat" or ".dta" in STARTFILE to ".map" in place and tells the
// user: "case1.dat" matches at index 5 and becomes "case1.map". The dot stays and the length does
// not change; a name without a match is left alone.
void FIXMAPNAME() {
    std::string_view name = STARTFILE.view();
    // The last window starts at index 30 and ends on the 34th character, the most that read_name
    // takes.
    for (std::size_t i = 0; i + 4 <= 34 && i < 31; ++i) {
        const std::string_view w = name.substr(i, 4);
        if (w != ".dat" && w != ".dta") continue;
        say("Warning: " + std::string(name.substr(0, i + 4)) + " has been interpreted as");
        STARTFILE[i + 1] = 'm';
        STARTFILE[i + 2] = 'a';
        STARTFILE[i + 3] = 'p';
        say("     >>> " + std::string(STARTFILE.view().substr(0, i + 4)) + " <<<");
        return;
    }
}

// A state machine: q is the question to ask, and leaving the switch with break asks question q
// next. A DATA start runs through 1, 2, 4, 5, 6, 7 and returns; a SNAP start goes on to 8 and 9.
// Question 3 comes in only after a nonzero answer to 2. DLGTRIES is shared by all questions, so
// bad answers add up across them.
void DIALOG() {
    int q = 1;
    Int a = 0;
    // An invalid answer: one more try counted; the third restarts the dialog,
    // the fourth ends the process inside DLGRETRY.
    const auto invalid = [&q](int again) {
        DLGRETRY();
        if (DLGTRIES == 3) {
            msg(108);
            q = 1;
        } else {
            q = again;
        }
    };
    // On false, q already names the next question, so the caller has to leave its case at once
    // without setting q.
    const auto check = [&](Answer r, int again) {
        if (r == Answer::End) input_ended();
        if (r == Answer::Bad) invalid(again);
        return r == Answer::Ok;
    };
    // A 0 or 1 answer into a flag; false when the answer sent the dialog elsewhere.
    const auto read_flag = [&](int again, Logical& flag) {
        Int v = 0;
        if (!check(read_int(v), again)) return false;
        // A blank answer arrives as 0 and therefore means false.
        if (v != 0 && v != 1) {
            invalid(again);
            return false;
        }
        flag = (v == 1);
        return true;
    };
    for (;;) {
        switch (q) {
            case 1: {
                // Runs on each pass through question 1, including a restart after the third
                // invalid answer. The local a is out of reach of start_defaults and is cleared by
                // hand.
                start_defaults(true);
                a = 0;
                msg(301);
                Int v = 0;
                if (!check(read_int(v), 1)) break;
                // Only 1 selects SNAP; a blank or any other integer means DATA and is not refused.
                STARTMODE = (v == 1) ? "SNAP" : "DATA";
                q = 2;
                break;
            }
            case 2:
                msg(302);
                if (!check(read_int(a), 2)) break;
                // Nonzero answers are not checked further here; question 3 tells -1 and -2 from
                // the rest.
                q = (a == 0) ? 4 : 3;
                break;
            case 3: {
                SNAPREQ = true;
                msg(303);
                if (!check(read_real(SNAPINTV), 3)) break;
                // The end of the run: the finish time comes with the case (or
                // with the last answer of a snapshot start), so the driver sets
                // TSNAP again once it is known.
                SNAPATEND = SNAPINTV <= 0.0;
                if (SNAPATEND) {
                    say("Warning: Invalid snap time.");
                    say("Snap will be taken at the end of the run");
                    TSNAP = FINTIM;
                } else {
                    TSNAP = SNAPINTV;
                }
                // Only -1 and -2 keep the interval. For other answers it becomes 1e6, and this
                // must follow the setting of TSNAP: with a = 1 and an answer of 50, TSNAP is 50
                // and SNAPINTV ends as 1e6.
                if (a == -1) {
                    SNAPNEWF = false;
                } else if (a == -2) {
                    SNAPNEWF = true;
                } else {
                    SNAPINTV = 1e6;
                }
                msg(304);
                if (!check(read_name(SNAPFNAME), 3)) break;
                // A blank name repeats the whole of question 3, so the time is asked for again as
                // well.
                if (SNAPFNAME[0] == ' ') {
                    invalid(3);
                    break;
                }
                q = 4;
                break;
            }
            case 4:
                if (STARTMODE == std::string_view("DATA")) {
                    RELABELT = false;
                    msg(305);
                    say("(case_name.map)");
                    if (!check(read_name(STARTFILE), 4)) break;
                    // The name is corrected before the test, so the file tested is the one copied
                    // to MAPFNAME.
                    FIXMAPNAME();
                    if (start_file_readable()) {
                        MAPFNAME = STARTFILE;
                        q = 5;
                        break;
                    }
                    // An unreadable file is counted here and not through invalid(), with the same
                    // limits: tries 1 and 2 ask again because q is still 4, the third restarts,
                    // and a later one ends the run.
                    ++DLGTRIES;
                    msg(103, STARTFILE.view().substr(0, 10));
                    if (DLGTRIES == 3) {
                        msg(108);
                        q = 1;
                    } else if (DLGTRIES > 3) {
                        msg(402);
                        ABORTRUN(Text12("OUTMSG"), 0);
                    }
                    break;
                } else {
                    msg(306);
                    if (!read_flag(4, RELABELT)) break;
                    q = 5;
                    break;
                }
            case 5:
                NRUNS = 1;
                msg(310);
                if (!check(read_int(NRUNS), 5)) break;
                // A blank answer reads as 0 and is refused here; it does not stand for a single
                // run.
                if (NRUNS < 1 || NRUNS > 10000) {
                    invalid(5);
                    break;
                }
                if (NRUNS > 1) MRUNMODE = true;
                q = 6;
                break;
            case 6: {
                msg(307);
                Int v = 0;
                if (!check(read_int(v), 6)) break;
                if (v == 1) {
                    OUTREQ = true;
                    msg(308);
                    // read_name gives only Ok or End, so there is no Bad case to handle.
                    if (read_name(OUTFNAME) == Answer::End) input_ended();
                } else if (v == 0) {
                    OUTREQ = false;
                } else {
                    invalid(6);
                    break;
                }
                q = 7;
                break;
            }
            case 7: {
                if (NRUNS > 1) msg(316);
                msg(309);
                if (!read_flag(7, PLOTREQ)) break;
                if (STARTMODE == std::string_view("DATA")) return;
                q = 8;
                break;
            }
            case 8: {
                msg(317);
                if (!check(read_name(STARTFILE), 8)) break;
                if (STARTFILE[0] == ' ') {
                    invalid(8);
                    break;
                }
                Logical ok;
                Real start = 0.0;
                SNAP_OK(ok, start);
                q = 9;
                break;
            }
            case 9: {
                msg(318, {}, TIME);
                say("How long do you want to run the case?");
                if (!check(read_real(FINTIM), 9)) break;
                // read_real has already refused nan, which would pass this comparison.
                if (FINTIM < DELT) {
                    invalid(9);
                    break;
                }
                return;
            }
        }
    }
}

}  // namespace kesta
