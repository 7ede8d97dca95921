// X-Y tables.
//
// Between a lower point (XL, YL) and an upper point (XU, YU):
//   g = (X - XL)/(XU - XL),  Yk = (1 - g) YLk + g YUk,
// with g rounded to 0 or 1 (halves away from zero) when MODE is non-zero; below the
// first point and above the last the end rows are held. Y1 .. Y10 are cleared on
// every call before Y1 .. YNY are written; an input that is not a number gives
// not-a-number outputs without a search.
//
// XYTABLE keeps a window of two consecutive rows of its file, moved forward one row
// at a time as X grows and started again from the first row when X falls below it.
// Its file: comment lines (first token beginning with '!' or '/') and blank lines,
// then one row per line, X strictly ascending, at least two rows. The first step of
// a run opens the file and counts and checks its rows; a data start closes it again
// at the end of time zero (so the case's files above it are undisturbed) and opens
// it again on the next step, keeping it open, on its own unit, until the last step.
// Storage per call: STORL reopen flag; STORI unit, row number of U (1 = first data
// row), row count; STORF row U (X, Y1 .. YNY), then row L.
//
// XY_TABLE_T stores its table in RTCF, 110 words: column c = 0 .. 10 at 10c + 1 ..
// 10c + 10, column 0 the X values; XY_TABLE_RUN reads it at the same position.
#include "models/elements/xytable.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "input/linereader.hpp"
#include "input/units.hpp"
#include "models/contract.hpp"
#include "models/elements/fileread.hpp"
#include "run/blocks.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Int kMaxY = 10;
constexpr const char* kNotEnough = "Not enough data in the file: ";
constexpr const char* kReadError = "Error reading data from the file: ";

// The outputs of a call: all ten cleared, then Yk between the two rows, whose
// words are family(yl + k step) and family(yu + k step), k = 1 .. NY.
template <class Family>
void interpolate(Real* Y, const Int NY, const Real g, Family& f, const Int yl, const Int yu, const Int step) {
    for (Int k = 0; k < kMaxY; ++k) Y[k] = 0.0;
    for (Int k = 1; k <= NY; ++k) Y[k - 1] = (1.0 - g) * f(yl + k * step) + g * f(yu + k * step);
}

bool not_a_number(const Real X, Real* Y, const Int NY) {
    if (!std::isnan(X)) return false;
    for (Int k = 0; k < kMaxY; ++k) Y[k] = k < NY ? std::numeric_limits<Real>::quiet_NaN() : 0.0;
    return true;
}

Real weight(const Real X, const Real XL, const Real XU, const Int MODE) {
    const Real g = (X - XL) / (XU - XL);
    return MODE != 0 ? std::round(g) : g;
}

void check_size(const char* routine, const char* what, const Int value, const Int low) {
    if (value < low || value > kMaxY)
        model_error(routine, {std::string(what) + " should be from " + std::to_string(low) + " to 10: " +
                              std::to_string(value)});
}

// The file of one XYTABLE call.
struct TableFile {
    std::string_view fname;
    Int pathflag;
    Int unit;

    [[noreturn]] void fail(const char* head) const { model_file_error("XYTABLE", head, fname, pathflag); }

    // Skips the comment and blank lines before the data and steps back to the first row.
    void skip_leading() const {
        for (;;) {
            std::string_view line;
            const UnitStatus st = unit_read_view(unit, line);
            if (st == UnitStatus::EndOfFile) fail(kNotEnough);
            if (st == UnitStatus::Error) fail(kReadError);
            CURLINE = line;
            const Text72 key = GET_KEY(CURLINE);
            if (key[0] != ' ' && key[0] != '!' && key[0] != '/') break;
        }
        unit_backspace(unit);
    }

    // The next row, n numbers, into STORF(at ..); a row that cannot be read stops.
    void read_row(const Int at, const Int n) const {
        ListRead& rd = unit_reader(unit);
        rd.restart();
        for (Int k = 0; k < n; ++k) rd >> STORF(at + k);
        if (!rd.ok()) fail(kReadError);
    }

    // Counts the rows, checking that X ascends, and goes back to the first row.
    Int count_rows() const {
        ListRead& rd = unit_reader(unit);
        Int count = 0;
        Real last = 0.0;
        for (;;) {
            Real x = 0.0;
            rd.restart();
            rd >> x;
            if (rd.status() == ReadStatus::EndOfFile) break;
            if (!rd.ok()) fail(kReadError);
            if (count > 0 && !(x > last)) fail("Data in the file should be in ascending order: ");
            last = x;
            ++count;
        }
        if (count < 2) fail(kNotEnough);
        unit_rewind(unit);
        skip_leading();
        return count;
    }
};

}  // namespace

void XYTABLE(const char* FNAME, const Int& PATHFLAG, const Int& NY, const Int& MODE, const Real& X, Real* Y,
             const int len) {
    check_size("XYTABLE", "Number of Y columns", NY, 0);
    const Int w = NY + 1;
    const Blocks b = take_blocks({.STORL = 1, .STORI = 3, .STORF = 2 * w});
    const Int U = b.STORF, L = b.STORF + w;
    Logical& reopen = STORL(b.STORL);
    Int& row = STORI(b.STORI + 1);
    Int& count = STORI(b.STORI + 2);
    const std::string_view fname(FNAME ? FNAME : "", FNAME && len > 0 ? static_cast<std::size_t>(len) : 0);
    TableFile file{fname, PATHFLAG, STORI(b.STORI)};

    if (FIRSTSTEP || reopen) {
        file.unit = STORI(b.STORI) = open_model_file("XYTABLE", fname, PATHFLAG, true);
        file.skip_leading();
        if (FIRSTSTEP) {
            count = file.count_rows();
            if (TIMEZERO) reopen = true;
        } else {
            reopen = false;
        }
        file.read_row(U, w);
        row = 1;
        for (Int k = 0; k < w; ++k) STORF(L + k) = STORF(U + k);
    }

    if (!not_a_number(X, Y, NY)) {
        Real g = 1.0;
        for (;;) {
            if (X > STORF(U)) {
                if (row >= count) break;
                for (Int k = 0; k < w; ++k) STORF(L + k) = STORF(U + k);
                file.read_row(U, w);
                ++row;
                continue;
            }
            if (row == 1) break;
            if (X >= STORF(L)) {
                g = weight(X, STORF(L), STORF(U), MODE);
                break;
            }
            unit_rewind(file.unit);
            file.skip_leading();
            file.read_row(U, w);
            row = 1;
            for (Int k = 0; k < w; ++k) STORF(L + k) = STORF(U + k);
        }
        interpolate(Y, NY, g, STORF, L, U, 1);
    }

    if (TIMEZERO) {
        close_unit(file.unit);
        row = 1;
    } else if (LASTSTEP) {
        close_unit(file.unit);
    }
}

void XY_TABLE_T(const Int& N, const Int& NY, const Real* TABLE) {
    check_size("XY_TABLE_T", "Number of points", N, 1);
    check_size("XY_TABLE_T", "Number of Y columns", NY, 0);
    const Blocks b = take_blocks({.RTCF = 110});
    for (Int c = 0; c <= NY; ++c)
        for (Int i = 1; i <= N; ++i) RTCF(b.RTCF + 10 * c + i - 1) = TABLE[10 * c + i - 1];
    for (Int j = 2; j <= N; ++j)
        if (RTCF(b.RTCF + j - 2) >= RTCF(b.RTCF + j - 1))
            model_error("XY_TABLE_T", {"Data in the table should be in ascending order"});
}

void XY_TABLE_RUN(const Int& N, const Int& NY, const Int& MODE, const Real& X, Real* Y) {
    check_size("XY_TABLE_RUN", "Number of points", N, 1);
    check_size("XY_TABLE_RUN", "Number of Y columns", NY, 0);
    const Blocks b = take_blocks({.RTCF = 110});
    if (not_a_number(X, Y, NY)) return;
    const Int x = b.RTCF - 1;  // X(i) = RTCF(x + i); column c at 10c further
    if (RTCF(x + 1) >= X) return interpolate(Y, NY, 1.0, RTCF, x + 1, x + 1, 10);
    if (X >= RTCF(x + N)) return interpolate(Y, NY, 1.0, RTCF, x + N, x + N, 10);
    Int i = 1;  // the first i with X <= X(i + 1)
    while (X > RTCF(x + i + 1)) ++i;
    interpolate(Y, NY, weight(X, RTCF(x + i), RTCF(x + i + 1), MODE), RTCF, x + i, x + i + 1, 10);
}

}  // namespace kesta
