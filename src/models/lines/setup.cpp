/*
 * Turns travel times into delay table entries and page-local end nodes into subsystem nodes, and
 * stops the run with a message when either does not fit. A travel time below one step passes
 * through check_short_mode, which works down the NSHORTLN count left by the pre-scan, so the modes
 * and groups counted there must each come through once for the closing message to appear. Errors
 * end in line_msg or exceeds, neither of which returns, while connection_count_box only writes its
 * text.
 */
#include "models/lines/setup.hpp"

#include "input/input.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta::lines {

namespace {

void say(std::string_view text) { (FreeRecord() << text).write(); }

// A travel time in microseconds as the messages show it: G23.16, trimmed.
std::string microseconds(Real t) {
    const std::string s = fmt_G(t, 23, 16);
    const std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    // An all-blank field gives an empty string; substr from npos would throw.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// Callers rely on this not returning: they have no branch of their own that skips the work after a
// failed check.
void line_msg(Int number, Int i1, Int i2, Int i3) {
    const Real none = 0.0;
    OUTMSG(number, i1, i2, i3, none, none, CURLINE.view());
    ABORTRUN(Text12("DSLINT"), 0);  // not reached: the line messages stop the run
}

void check_short_mode(Real& steps, const std::string& shown, ShortReport kind) {
    const Int id = 0;
    --NSHORTLN;
    // Taken before steps is raised, so the message shows the true travel time: 0.5 steps at a DELT
    // of 50e-6 s gives 25 microseconds.
    const Real t = 1e6 * steps * DELT;
    // The minimum runs over successive calls, because the closing message quotes the shortest time
    // of them all.
    TRAVMIN = std::min(TRAVMIN, t);
    compwarn_lines(id, id,
                   {"Time step is too large for the tline/cable " + shown + ". ",
                    "Reduce the time step to " + microseconds(t) + " [us] or less, or Use pi section models."});
    steps = 1.0;
    // With three short modes counted, the first two calls return here, their steps already raised
    // to one; the third goes on to the closing message.
    if (NSHORTLN != 0) return;
    const Int c = SHORTFLG ? 2 : 1;
    // The phase-domain set-up breaks the first sentence after its blank.
    const bool group = kind == ShortReport::kGroup;
    compmsg_lines(id, id, c,
                  {group ? "For better accuracy, make time step less than " : "For better accuracy, make time step less than",
                   (group ? "" : " ") + std::string("1/10th of the shortest travel time which is ") +
                       microseconds(TRAVMIN) + " [us].",
                   SHORTFLG ? " Aborting due to time step being too large."
                            : " Continuing with travel time(s) adjusted to one time step."});
    if (SHORTFLG) ABORTRUN(Text12("DSLINT"), 0);
}

void set_mode_delay(const EntryReader& rd, bool header, Int g, Int k, Real t_ms, const LineOptions& opt,
                    Int& travwaves) {
    Real s = travel_steps(t_ms);
    // The check raises s in place, so mode_delay below works from at least one whole step.
    if (s < 1.0) check_short_mode(s, rd.shown());
    const ModeDelay d = mode_delay(s, opt);
    TLDELAY(g) = d.n;
    TLFRAC(g) = d.frac;
    // Summed in 64 bits, as the total could overflow an Int before the comparison. Filling the
    // last slot exactly is still accepted.
    if (std::int64_t{travwaves} + d.n > ND(ND_TRAVWAVES)) {
        if (header) rd.name_line();
        line_msg(36, d.n, k, ND(ND_TRAVWAVES));
    }
    travwaves += d.n;
}

void map_end_nodes(const EntryReader& rd, bool header, Int pagebase, Int ss1, Int ss2, Int line_no, Int& node1,
                   Int& node2) {
    // Copies keep the page numbers apart from node1 and node2, which the mapping overwrites.
    const Int page1 = node1, page2 = node2;
    for (auto [page, ss, node] : {std::tuple{page1, ss1, &node1}, std::tuple{page2, ss2, &node2}}) {
        KESTA_NODE(pagebase, page, *node);
        // Only the upper limit is tested here; a node below 1 at either end is caught after both
        // are mapped.
        if (*node > NBUS(ss)) {
            if (header) rd.name_line();
            line_msg(38, *node, ss, NBUS(ss));
        }
    }
    if (node1 >= 1 && node2 >= 1) return;
    if (header) {
        rd.name_line();
        for (const char* s : {"DSLINT: ERROR!", "Invalid Node Numbers at terminations of a", "Transmission Line or Cable!",
                              "If you want a line or cable connection to", "be grounded, use a small resistance (do not",
                              "connect a line/cable directly to ground)!"})
            say(s);
    } else {
        for (const char* s : {"DSLINT: ERROR!", "Invalid Node Numbers at terminations of a", "Transmission Line or Cable!",
                              "If you want a line or cable connection to", "be grounded, use a small resistance (do",
                              "not connect a line/cable directly", "to ground)!"})
            say(s);
    }
    line_msg(39, line_no);
}

// A need beyond the Int range is printed as its largest value: 3000000000 appears as 2147483647.
void exceeds(const EntryReader& rd, const char* key, std::int64_t needed, Int allocated) {
    if (rd.named()) rd.name_line();
    (FreeRecord() << "ERROR: DSLINT: line data exceed dimension " << key << ": "
                  << Int(needed > INT32_MAX ? INT32_MAX : needed) << " needed, " << allocated << " allocated")
        .write();
    ABORTRUN(Text12("DSLINT"), 1);
}

void connection_count_box(const EntryReader& rd) {
    for (const char* s :
         {"***********************************", "ERROR: DSLINT Transmission Line Data",
          "The number of electrical connections", "specified in the VORIK Circuit Data File",
          "does not match the number of conductors", "specified in the Line/Cable Constants Sub-Page!", " ",
          "Overhead Line Notes:", "- Make sure you have the correct number of", "  tower components on the Tline sub-page.",
          "- Remember ground wires are eliminated and do", "  not have electrical connections.", " ",
          "Underground Coax Cable Notes:", "- Make sure you have the correct number of",
          "  coax cable components on the Cable sub-page.", "- If the last layer in a cable is either a",
          "  sheath or an armour, this layer is eliminated", "  and does not have electrical connections.",
          "- If the last layer in a cable is either", "  insulator # 2 or 3, this layer is eliminated",
          "  only if you have selected the option entitled", "  Ground Last Metallic Layer.",
          "- If a layer is grounded, ensure the", "  corresponding connection to the electrical",
          "  circuit is also eliminated."})
        say(s);
    // The name line belongs inside the box, so it comes before the closing row of asterisks.
    rd.name_line();
    say("***********************************");
}

}  // namespace kesta::lines
