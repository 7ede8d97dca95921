// The message codes as the front end numbers them. The engine's tests talk to it
// through the same constants, so only this table would see a code that moved.
#include <gtest/gtest.h>

#include "link/protocol.hpp"

namespace kesta::test {
namespace {

// One row of the table: the constant the engine is built with, beside the number written out by
// hand. The second must stay a literal, since a row that took both from the header would compare a
// constant with itself.
struct Code {
    const char* name;
    Int engine;
    Int wire;
};

TEST(Protocol, MessageCodesAreTheFrontEndsNumbers) {
    // Numbers repeat between the groups: RQ_QUIT and RP_TXARRAY are both 0, ST_SNAPSHOT and
    // RQ_SNAPSHOT both 15. The meaning of a number therefore depends on who sends it and when, and
    // the table checks values, not that they are unique. A constant added to the header is not
    // covered until it gets a row here.
    const Code codes[] = {
        {"ST_DXARRAY", ST_DXARRAY, 9},       {"ST_DATAFILE", ST_DATAFILE, 10},   {"ST_SNAPFILE", ST_SNAPFILE, 11},
        {"ST_NOOUTPUT", ST_NOOUTPUT, 12},    {"ST_OUTFILE", ST_OUTFILE, 13},     {"ST_NOSNAP", ST_NOSNAP, 14},
        {"ST_SNAPSHOT", ST_SNAPSHOT, 15},    {"ST_MULTIRUN", ST_MULTIRUN, 16},   {"ST_MONSIZES", ST_MONSIZES, 17},
        {"ST_MONBUS", ST_MONBUS, 18},        {"ST_END", ST_END, 19},             {"ST_MONGROUP", ST_MONGROUP, 20},
        {"ST_ROLE", ST_ROLE, 24},            {"ST_OPTIONS", ST_OPTIONS, 26},     {"RQ_QUIT", RQ_QUIT, 0},
        {"RQ_STEPS", RQ_STEPS, 1},           {"RQ_MONADD", RQ_MONADD, 2},        {"RQ_MONREMOVE", RQ_MONREMOVE, 3},
        {"RQ_SETVAR", RQ_SETVAR, 4},         {"RQ_PLOTSTEP", RQ_PLOTSTEP, 5},    {"RQ_VALUES", RQ_VALUES, 6},
        {"RQ_BUTTON", RQ_BUTTON, 7},         {"RQ_MONITOR", RQ_MONITOR, 8},      {"RQ_SNAPSHOT", RQ_SNAPSHOT, 15},
        {"RQ_TXARRAY", RQ_TXARRAY, 21},      {"RQ_CONTINUE", RQ_CONTINUE, 22},   {"RQ_LASTRUN", RQ_LASTRUN, 23},
        {"KOB_PORTS", KOB_PORTS, 25},        {"RQ_STATUS", RQ_STATUS, 28},       {"RQ_STOPRUN", RQ_STOPRUN, 29},
        {"RQ_MARKSTEP", RQ_MARKSTEP, 31},    {"RP_TXARRAY", RP_TXARRAY, 0},      {"RP_MONVALUES", RP_MONVALUES, 1},
        {"RP_RUNSTART", RP_RUNSTART, 2},     {"RP_PERCENT", RP_PERCENT, 3},      {"RP_STATUS", RP_STATUS, 4},
        {"RP_CATALOG", RP_CATALOG, 5},       {"RP_VALUES", RP_VALUES, 6},        {"RP_MONADDED", RP_MONADDED, 7},
        {"RP_MONREMOVED", RP_MONREMOVED, 8}, {"RP_VARSET", RP_VARSET, 9},        {"RP_ABORT", RP_ABORT, 10},
        {"RP_TEXTREAL", RP_TEXTREAL, 11},    {"RP_TEXTINTS", RP_TEXTINTS, 12},   {"RP_TEXTVALUE", RP_TEXTVALUE, 13},
        {"RP_COMPMSG", RP_COMPMSG, 14},      {"RP_BUSVOLTS", RP_BUSVOLTS, 15},   {"RP_GROUPFLOWS", RP_GROUPFLOWS, 16},
        {"RP_SNAPSTART", RP_SNAPSTART, 17},  {"RP_NOTICE", RP_NOTICE, 18},       {"KOB_LINELIST", KOB_LINELIST, 19},
        {"RP_PLOTSTEP", RP_PLOTSTEP, 20},    {"LINK_CLOSE", LINK_CLOSE, -999},
    };
    // A mismatch does not stop the loop, so one run names every code that moved.
    for (const Code& c : codes) EXPECT_EQ(c.engine, c.wire) << c.name;
}

}  // namespace
}  // namespace kesta::test
