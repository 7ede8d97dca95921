// File-driven sources.
//
// The file: a header line, then rows of N numbers, each one free-form read (a row
// may continue on the next lines). Rows lie dt apart: 1/FS with FSMODE 1, else the
// difference of the first numbers of consecutive rows (FSMODE 0: of every pair;
// any other FSMODE: of the first two, kept). Between row A at t_next - dt and row B
// at t_next the outputs are linear in time:
//   g = 1 - (t_next - TIME)/dt,  OUT(k) = (1 - g) A(k) + g B(k),
// with g = 0 on the time-zero step. As TIME passes t_next the rows move forward one
// at a time (several in a step when dt < DELT). At the end of the file EOFMODE 0
// holds the last row, 1 starts again from the first row (joined to the last over
// one dt, the spacing kept across the wrap), 2 extrapolates along the last two
// rows. A file of one data row gives that row on every step. FILEREADT puts the
// first row at TSTART and gives 0 or the first row (HOLDFLAG) before it.
//
// Time zero of a data start opens the file on the next unit of the input stack,
// reads the first two rows and closes it again, so the case's files above it are
// undisturbed; the next step opens it again and passes over the rows read before
// (whole rows, counted), and it stays open on its own unit until the last step. A
// snapshot start opens it on its first step and passes over the rows consumed.
//
// Storage per call: STORI unit, rows consumed since the top of the file, reopen
// flag; STORF dt, t_next, row A (11 words), row B, row C (a work copy).
#include "models/elements/fileread.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "input/linereader.hpp"
#include "input/units.hpp"
#include "models/contract.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr const char* kRoutine = "FILEREAD";
constexpr const char* kReadError = "Error reading data from the file: ";
constexpr Int kMaxN = 11;
enum : Int { kUnit = 0, kCount = 1, kReopen = 2 };                      // STORI
enum : Int { kDt = 0, kNext = 1, kRowA = 2, kRowB = 13, kRowC = 24 };  // STORF
constexpr Footprint kFp{.STORI = 3, .STORF = 35};

enum class Row { Ok, End, Bad };

struct Source {
    std::string_view fname;
    Int pathflag;
    Int N;
    Int i, f;  // the blocks

    Int& unit() const { return STORI(i + kUnit); }
    Real& at(const Int word) const { return STORF(f + word); }
    [[noreturn]] void fail(const char* head = kReadError) const { model_file_error(kRoutine, head, fname, pathflag); }

    // The next row into `row` (unchanged unless the whole row was read). Values
    // that a slash or a null value leaves out keep what the row held.
    Row read(const Int row) const {
        ListRead& rd = unit_reader(unit());
        rd.restart();
        Real v[kMaxN];
        for (Int k = 0; k < N; ++k) v[k] = at(row + k);
        for (Int k = 0; k < N; ++k) rd >> v[k];
        if (rd.status() == ReadStatus::EndOfFile) return Row::End;
        if (!rd.ok()) return Row::Bad;
        for (Int k = 0; k < N; ++k) at(row + k) = v[k];
        return Row::Ok;
    }
    void read_or_stop(const Int row) const {
        if (read(row) != Row::Ok) fail();
    }
    void copy(const Int to, const Int from) const {
        for (Int k = 0; k < N; ++k) at(to + k) = at(from + k);
    }
    void skip_header() const {
        std::string_view line;
        if (unit_read_view(unit(), line) != UnitStatus::Ok) fail();
    }
    // Opens the file and passes over the header and the rows already consumed.
    void reopen() const {
        unit() = open_model_file(kRoutine, fname, pathflag, false);
        skip_header();
        for (Int r = 0; r < STORI(i + kCount); ++r) read_or_stop(kRowC);
        STORI(i + kReopen) = 0;
    }
    // The spacing of the last two rows; a time column that does not increase stops.
    Real spacing() const {
        const Real dt = at(kRowB) - at(kRowA);
        if (!(dt > 0.0)) fail();
        return dt;
    }
};

void file_read(const char* FNAME, const Int PATHFLAG, const Int N, const Int FSMODE, const Int EOFMODE, const Int HOLDFLAG,
               const Real FS, const Real TSTART, Real* OUT, const int len) {
    if (N < 1 || N > kMaxN)
        model_error(kRoutine, {"Number of values per row should be from 1 to 11: " + std::to_string(N)});
    const Blocks b = take_blocks(kFp);
    const std::string_view fname(FNAME ? FNAME : "", FNAME && len > 0 ? static_cast<std::size_t>(len) : 0);
    const Source s{fname, PATHFLAG, N, b.STORI, b.STORF};
    const bool delayed = TSTART > 1e-4 * DELT;
    Int& count = STORI(b.STORI + kCount);
    Real& dt = s.at(kDt);
    Real& next = s.at(kNext);
    constexpr Real kNever = std::numeric_limits<Real>::infinity();  // t_next of a one-row file

    if (FIRSTSTEP && STARTMODE == "DATA") {
        s.unit() = open_model_file(kRoutine, fname, PATHFLAG, true);
        s.skip_header();
        s.read_or_stop(kRowA);
        s.copy(kRowC, kRowA);
        const Row second = s.read(kRowB);
        if (second == Row::Bad) s.fail();
        if (second == Row::End) {
            s.copy(kRowB, kRowA);
            dt = 0.0;
            next = kNever;
            count = 1;
        } else {
            if (FSMODE == 1) {
                if (!(FS > 1e-6)) model_error(kRoutine, {"Sampling Frequency too small"});  // a NaN too
                dt = 1.0 / FS;
                // An infinite FS puts the rows no time apart: stopped as a time
                // column that does not increase.
                if (!(dt > 0.0)) s.fail();
            } else {
                dt = s.spacing();
            }
            next = (delayed ? TSTART : 0.0) + dt;
            count = 2;
        }
        close_unit(s.unit());
        STORI(b.STORI + kReopen) = 1;
    } else if (FIRSTSTEP || STORI(b.STORI + kReopen) == 1) {
        s.reopen();
    }

    bool hold = false;
    while (!TIMEZERO && next <= TIME) {
        s.copy(kRowC, kRowB);
        const Row r = s.read(kRowB);
        if (r == Row::Bad) s.fail();
        if (r == Row::Ok) {
            ++count;
            s.copy(kRowA, kRowC);
            if (FSMODE == 0) dt = s.spacing();
            next += dt;
            continue;
        }
        if (EOFMODE == 0) {
            hold = true;
            break;
        }
        if (EOFMODE == 2) break;  // B is still the last row: g >= 1 extrapolates
        if (EOFMODE != 1) s.fail();
        unit_rewind(s.unit());
        s.copy(kRowA, kRowB);
        s.skip_header();
        s.read_or_stop(kRowB);
        count = 1;
        next += dt;
    }

    if (delayed && TIME < TSTART) {
        for (Int k = 0; k < N; ++k) OUT[k] = HOLDFLAG != 0 ? s.at(kRowA + k) : 0.0;
    } else if (hold || next == kNever) {
        for (Int k = 0; k < N; ++k) OUT[k] = s.at(kRowB + k);
    } else {
        const Real g = (TIMEZERO && !delayed) ? 0.0 : 1.0 - (next - TIME) / dt;
        for (Int k = 0; k < N; ++k) OUT[k] = (1.0 - g) * s.at(kRowA + k) + g * s.at(kRowB + k);
    }

    if (LASTSTEP && !TIMEZERO) close_unit(s.unit());
}

}  // namespace

void model_file_name(const char* routine, const std::string_view fname, const Int pathflag, const bool check_length) {
    const std::string_view prefix = pathflag == 0 ? "../" : "";
    if (check_length && fname.size() > 72 - prefix.size()) model_error(routine, {"Name of the file is too long"});
    Text72 name;
    const std::size_t n = std::min(fname.size(), 72 - prefix.size());
    std::copy(prefix.begin(), prefix.end(), name.c.begin());
    std::copy(fname.begin(), fname.begin() + static_cast<std::ptrdiff_t>(n), name.c.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    DATAFNAME = GET_KEY(name);
}

Int open_model_file(const char* routine, const std::string_view fname, const Int pathflag, const bool check_length) {
    model_file_name(routine, fname, pathflag, check_length);
    OPENFILE();
    return CURUNIT;
}

void model_file_error(const char* routine, const std::string_view head, const std::string_view fname,
                      const Int pathflag) {
    model_file_name(routine, fname, pathflag, false);
    model_error(routine, {std::string(head) + std::string(DATAFNAME.trimmed())});
}

void FILEREAD(const char* FNAME, const Int& PATHFLAG, const Int& N, const Int& FSMODE, const Int& EOFMODE,
              const Real& FS, Real* OUT, const int len) {
    file_read(FNAME, PATHFLAG, N, FSMODE, EOFMODE, 0, FS, 0.0, OUT, len);
}

void FILEREADT(const char* FNAME, const Int& PATHFLAG, const Int& N, const Int& FSMODE, const Int& EOFMODE,
               const Int& HOLDFLAG, const Real& FS, const Real& TSTART, Real* OUT, const int len) {
    file_read(FNAME, PATHFLAG, N, FSMODE, EOFMODE, HOLDFLAG, FS, TSTART, OUT, len);
}

}  // namespace kesta
