// Chief header of the driver: the process entry's variables, the run driver, the
// time-step loop and the storage-pointer checks.
//
// The driver sits above the models and calls everything; only the case is above
// it, registering its routines in the case table.
#pragma once

#include <array>

#include "input/input.hpp"
#include "link/link.hpp"
#include "output/output.hpp"
#include "run/convert.hpp"  // nint32
#include "run/run.hpp"

namespace kesta {

// ---- Process entry ------------------------------------------------------------

inline const char* ProgramName = "";  // the first command-line argument
inline bool FrontEndV4 = false;       // "-v4" first; cleared by "-v3" or "-v2"
inline bool StartupAlone = false;     // "-startup:alone"
inline bool HostGiven = false;        // a host and a non-zero port were given: connected
inline std::array<char, 128> HostName{};  // NUL-terminated, at most 127 characters
inline int HostPort = 0;              // unsigned 16-bit

// How long the closing exchange waits for the front end's echo; a test shortens it.
inline constexpr int LINK_CLOSE_WAIT_DEFAULT_MS = 30000;
inline int LINK_CLOSE_WAIT_MS = LINK_CLOSE_WAIT_DEFAULT_MS;

int StartAlone(int argc, char** argv);
int StartConnected(int argc, char** argv);
void SetLocaleFromArgs(int argc, char** argv);

// ---- Run driver -----------------------------------------------------------------

void SIMULATE(const bool& frontendv4, const bool& hostgiven, const std::array<char, 128>& hostname,
              const int& hostport);

// The services through which the driver takes its start-up settings and loads
// the case; tests install doubles.
struct DriverServices {
    void (*settings_connected)() = REC_SETTINGS;
    void (*settings_alone)() = DIALOG;
    void (*load_data)() = READDATA;
    void (*load_snap)() = READSNP;
};
inline DriverServices DRIVERSERVICES;

// Elapsed wall-clock time from start to stop, field by field from the seconds up;
// a day is not counted (a run over midnight takes 24 hours on the hours).
struct ClockTime {
    Int hour = 0, minute = 0, second = 0;
};
ClockTime ELAPSED(const ClockTime& start, const ClockTime& stop);

// The number of steps of the run from FINTIM, DELT and IIISNP (first run of a
// snapshot start: FINTIM is lengthened by the snapshot's time first). A count
// that does not fit 32 bits stops the run with a data error.
void RUNSTEPS();

// ---- Time-step loop ---------------------------------------------------------------

// Print interval in steps and the value of PRINT it was taken from.
inline Int NPRINT = 0;
inline Real NPRINT_FROM = 0.0;
// Steps granted by the front end (saturating).
inline Int GRANTED = 0;
// The present step is a print step.
inline bool PRINTSTEP = false;
// The front end ended the run with a quit: the run sequence ends.
inline bool RUNQUIT = false;

void RUNLOOP();
void DYNRESET();   // before every dynamics pass
void OUTRESET();   // before every output pass
void DIAGCOMPLETE();  // time zero: GMDIAG := diagonal; diagonal := column sum

// ---- Storage-pointer checks ----------------------------------------------------

void CHKSTOR();
// A storage family recorded an access outside it since its allocation (every
// step, so the loop asks CHKSTOR to report one the first step did not meet).
bool FAMILY_OVERRUN();
void CHKTXFRS();
void CHKNRTC();
void CHKNEXC();
// The first CHKNEXC of a snapshot start, before its first step: the storage
// pointers as the snapshot reader set them take their reference; the case's walk
// pointers (NVAR, NNODE, NSUBS, NTXFR), which no snapshot holds, take theirs at
// the check after the first step.
void CHKNEXC_SNAPSTART();
void CHK_NEXC();

}  // namespace kesta
