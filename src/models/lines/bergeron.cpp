// Bergeron line: each mode a lossless travelling-wave line of surge impedance Zc and
// travel time tau = (N + f) steps, its series resistance R (per length, line length
// len) lumped as R len/4 at both ends and in the middle.
//
// Equation, per mode and end k (far end m), trapezoidal in time:
//   i_k(t) = G u_k(t) - IH_k(t),   G = 1/(Zc + R len/4),
//   IH_k(t) = beta1 w_m(t - tau) + beta2 w_k(t - tau)  (each wave split in two bands)
//   w_k(t)  = (1 + h) G u_k(t) - h IH_k(t),   h = 2 beta1 - 1 = rho,
//   rho = (Zc - R len/4)/(Zc + R len/4), beta1 = (1 + rho)/2, beta2 = (1 - rho)/2,
// with u the modal voltage and i the modal current flowing from the node into the
// line. The wave w(t - tau) is read from a ring of N slots with linear interpolation
// over the fraction f. Each arriving wave is split by the first-order lag
// e += phi (r - e) into a low band e, weighted with the low-band resistance R1, and
// the rest d = r - e, weighted with the high-band resistance R2; the new history
// currents are smoothed by IH += sigma (H - IH).
//
// Storage (modal family, by line b and mode j): TLBFILT(b) = phi, TLBSMOOTH(1..2, b)
// = sigma of the first and of the other modes, TLGMODE(j) = G, TLBWT(j, 1..2) and
// TLAWT(j, 1..2) the low- and high-band (beta1, beta2), TLDELAY(j) = N, TLFRAC(j) = f,
// TLBUFPTR(j) the present ring slot, TLWAVE1/2 N slots per mode (the waves that left
// end 1 and end 2), TLLAG1/2(j) the low-band waves, TLIHIS1/2(j) the history
// currents; TLTI one block of N x N transformation terms per line.
#include "models/lines/bergeron.hpp"

#include <cmath>

#include "input/input.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/setup.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta::lines {

namespace {

// Band-split factor of a line whose frequency points are f1 < f2: the lag's factor
// at their geometric mean (a low point of 0 or below taken as 1 Hz).
Real band_split(Real f1, Real f2) {
    if (f1 >= f2) return 1.0;
    const Real lo = f1 > 0.0 ? f1 : 1.0;
    const Real fm = std::pow(10.0, (std::log10(lo) + std::log10(f2)) / 2.0);
    return 1.0 - std::exp(-2.0 * M_PI * DELT * fm);
}

// Smoothing factor of a time constant tau (ms); first: the line's first mode, whose
// factor stays below 1 even without a time constant.
Real smoothing(Real tau, bool first) {
    if (tau > 1e-10) return 1.0 - std::exp(-1000.0 * DELT / tau);
    return first ? 1.0 - std::exp(-1000.0 * DELT) : 1.0;
}

// The default transformation of n conductors: a zero-sequence column and the
// columns that each take one conductor against the ones after it, normalised.
void default_transformation(Int t0, Int n) {
    auto term = [&](Int r, Int c) -> Real& { return TLTI(t0 + (r - 1) * n + c); };
    for (Int r = 1; r <= n; ++r) term(r, 1) = 1.0;
    for (Int c = 2; c <= n; ++c) {
        for (Int r = 1; r <= n; ++r) term(r, c) = r < c - 1 ? 0.0 : r == c - 1 ? 1.0 : -1.0 / (n - c + 1);
    }
    for (Int c = 1; c <= n; ++c) {
        Real len2 = 0.0;
        for (Int r = 1; r <= n; ++r) len2 += term(r, c) * term(r, c);
        const Real len = std::sqrt(len2);
        if (len > 1e-30)
            for (Int r = 1; r <= n; ++r) term(r, c) /= len;
    }
}

}  // namespace

BergeronHead read_bergeron_head(EntryReader& rd) {
    BergeronHead h;
    rd.backspace();
    rd.list([&](ListRead& in) { in >> h.n >> h.unused >> h.ss1 >> h.ss2 >> h.f1 >> h.f2 >> h.len >> h.tau1 >> h.tau2; });
    return h;
}

BergeronMode read_bergeron_mode(EntryReader& rd, Int n, Real* row) {
    BergeronMode md;
    rd.next();
    rd.list([&](ListRead& in) {
        in >> md.node1 >> md.node2 >> md.t >> md.zc >> md.r1 >> md.r2;
        Real unused = 0.0;
        for (Int k = 0; k < n; ++k) in >> (row ? row[k] : unused);
    });
    return md;
}

void bergeron_setup(EntryReader& rd, const EntryContext& ctx, Counts& c) {
    const Int b = ctx.b;
    BergeronHead h = read_bergeron_head(rd);
    if (h.f2 < -0.5) rd.bad_record();  // no high frequency point
    Int n = h.n;
    if (ctx.header) {
        if (h.n != TLNCOND(b)) {
            connection_count_box(rd);
            rd.bad_record();
        }
        n = TLNCOND(b);
        h.ss1 = TLSS1(b);
        h.ss2 = TLSS2(b);
    } else {
        DSLINTSSN(ctx.pagessbase, h.ss1, h.ss2);
        TLSS1(b) = h.ss1;
        TLSS2(b) = h.ss2;
        TLNCOND(b) = n;
    }
    const LineOptions opt = read_options(rd);
    TLINFLEN(b) = opt.inflength;

    auto check = [&](bool bad, Int msg, Int i1, Int i2) {
        if (!bad) return;
        if (ctx.header) rd.name_line("Line Name: ");
        line_msg(msg, i1, i2);
    };
    check(n < 0 || n > ND(ND_MAXMODES), 31, ND(ND_MAXMODES), b);
    // Subsystem 0 would reach the network as an index below its arrays.
    check(h.ss1 < 1 || h.ss1 > ND(ND_SUBSYS), 32, b, 0);
    check(h.ss2 < 1 || h.ss2 > ND(ND_SUBSYS), 33, b, 0);
    check(h.f1 > h.f2, 34, b, 0);

    TLBFILT(b) = band_split(h.f1, h.f2);
    bool default_t = false;
    const Int t0 = c.transforms;
    fits(rd, "TRANSFORMS", std::int64_t{t0} + std::int64_t{n} * n, ND(ND_TRANSFORMS));
    fits(rd, "NUMMODES", std::int64_t{c.modes} + n, ND(ND_NUMMODES));

    for (Int m = 1; m <= n; ++m) {
        const Int j = ++c.modes;
        Real* row = &TLTI(c.transforms + 1);
        for (Int k = 0; k < n; ++k) row[k] = 0.0;
        const BergeronMode md = read_bergeron_mode(rd, n, row);

        if (!ctx.header) {
            Int node1 = md.node1, node2 = md.node2;
            map_end_nodes(rd, false, ctx.pagebase, h.ss1, h.ss2, b, node1, node2);
            TLNODE1(j) = node1;
            TLNODE2(j) = node2;
        }

        set_mode_delay(rd, ctx.header, j, m, md.t, opt, c.travwaves);

        const Real q1 = 0.25 * md.r1 * h.len, q2 = 0.25 * md.r2 * h.len;
        const Real g = 1.0 / (md.zc + q1);
        if (!std::isfinite(g) || !(g > 0.0)) rd.bad_record();  // the mode's conductance cannot be stamped
        TLGMODE(j) = g;
        TLATTK0(j) = 0.0;

        Real sum = 0.0;
        for (Int k = 1; k <= n; ++k) {
            sum += std::fabs(TLTI(c.transforms + k));
            TLTERMCNT(c.transforms + k) = 0;
        }
        if (sum < 1e-6) default_t = true;

        const Real rho1 = (md.zc - q1) / (md.zc + q1), rho2 = (md.zc - q2) / (md.zc + q2);
        TLBWT(j, 1) = (1.0 + rho1) / 2.0;
        TLBWT(j, 2) = (1.0 - rho1) / 2.0;
        TLAWT(j, 1) = (1.0 + rho2) / 2.0;
        TLAWT(j, 2) = (1.0 - rho2) / 2.0;
        if (m == 1) {
            TLBSMOOTH(1, b) = smoothing(h.tau1, true);
        } else if (m == n) {
            TLBSMOOTH(2, b) = smoothing(h.tau2, false);
        }
        c.transforms += n;
        TLNATTP(j) = 0;
        TLNSURP(j) = 0;
    }
    if (default_t) default_transformation(t0, n);
}

}  // namespace kesta::lines
