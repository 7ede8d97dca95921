// The case's four routines, registered by the case (or by a test) before the run.
#pragma once

namespace kesta {

struct CaseRoutines {
    void (*DYN_BEGIN)() = nullptr;
    void (*OUT_BEGIN)() = nullptr;
    void (*STATION_DYN)() = nullptr;
    void (*STATION_OUT)() = nullptr;
};

inline CaseRoutines THECASE;

inline void register_case(const CaseRoutines& routines) { THECASE = routines; }

}  // namespace kesta
