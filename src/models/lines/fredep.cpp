// Frequency-dependent modal line (FRE-DEP): each mode a travelling-wave line of
// travel time tau = (N + f) steps whose surge impedance and propagation function
// are rational fits F(s) = K0 + sum r_i/(s + p_i), realised by recursive
// convolution over one step h with linear interpolation of the input:
//   a_i = exp(-p_i h), q_i = p_i h,
//   s_i(t) = a_i s_i(t - h) + b_i x(t) + c_i x(t - h),
//   b_i = r_i (1 - (1 - a_i)/q_i)/p_i, c_i = r_i ((1 - a_i)/q_i - a_i)/p_i.
// The propagation fit (K0, poles in TLATTA/B/C, states TLATTS1/2) turns the wave
// x = 2 u - w that left the far end a travel time ago into the incident wave B;
// the surge-impedance fit enters through G = 1/(K0 + sum Re R_i), R_i = r_i (1 -
// e_i)/p_i, e_i = exp(-p_i h), and the states TLZCS1/2 (TLZCR = R_i, TLZCE =
// e_i/R_i). The history current is IH = G B, so that the current from the node
// into the mode is G u - IH.
//
// The header form (a ".tlo" or ".clo" file) gives poles and residues as complex
// numbers, pole locations -p_i; the inline form gives zeros, poles and gain of
// GAIN prod(1 + s/z_i)/prod(1 + s/p_i), which ZPK_TO_RES turns into residues.
// Header fits are worked in complex arithmetic, inline fits in real arithmetic.
//
// Storage (modal family, mode g): TLGMODE(g) = G, TLATTK0(g) = K0 of the
// propagation fit, TLNATTP(g), TLNSURP(g) its pole counts (pooled in mode order),
// TLVHIS1/2 the modal end voltages and TLWAVE1/2 the incident waves in the mode's
// N ring slots, TLBWT/TLAWT(g, 1) the incident waves one step older and (g, 2) the
// previous step's departed waves of end 1 and end 2, TLLAG1/2 and TLVPH1/2 the
// history currents and phase voltages kept after the step; the transformation
// fits give only their constant terms to TLTI (pole counts in TLTERMCNT).
#include "models/lines/fredep.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "input/input.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/setup.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta::lines {

namespace {

constexpr Int kGroup = 6;       // values of a fit to a record
constexpr Real kMarker = 1e15;  // an inline pole or zero from here on ends the list

// count values, each group of six one list-directed read: sink(i, value).
template <class Sink>
void read_groups(EntryReader& rd, Int count, Sink sink) {
    for (Int i = 0; i < count; i += kGroup) {
        const Int n = std::min(kGroup, count - i);
        Real x[kGroup] = {};
        rd.list([&](ListRead& in) {
            for (Int k = 0; k < n; ++k) in >> x[k];
        });
        for (Int k = 0; k < n; ++k) sink(i + k + 1, x[k]);
    }
}

// count complex values, each group of six a read of real parts and one of
// imaginary parts: sink(i, value).
template <class Sink>
void read_pairs(EntryReader& rd, Int count, Sink sink) {
    for (Int i = 0; i < count; i += kGroup) {
        const Int n = std::min(kGroup, count - i);
        Real re[kGroup] = {}, im[kGroup] = {};
        for (Real* part : {re, im})
            rd.list([&](ListRead& in) {
                for (Int k = 0; k < n; ++k) in >> part[k];
            });
        for (Int k = 0; k < n; ++k) sink(i + k + 1, Complex(re[k], im[k]));
    }
}

enum FitKind { kSurge, kPropagation, kTransform };

// A fit as the set-up uses it: constant term, pole count, and the poles and
// residues in TLCPOLE/TLCRESID (header form) or TLPOLE/TLRESID (inline form).
struct Fit {
    Int np = 0;
    Real k0 = 0.0;
    Text72 head;  // the head record, for reports
};

Fit read_fit(EntryReader& rd, bool header, FitKind kind) {
    const FitHead h = read_fit_head(rd, header);
    Fit f;
    f.head = LASTLINE();
    const Int nd8 = ND(ND_MAXPOLES);
    // Reading on would take the rest of the block out of step.
    if (h.np > nd8 || (!header && h.nz > nd8)) {
        if (header) rd.name_line("Line/Cable Name :");
        const Real none = 0.0;
        const Int zero = 0;
        OUTMSG(276, nd8, zero, zero, none, none, CURLINE.view());
        rd.bad_record(f.head);
    }
    if (header) {
        read_pairs(rd, h.np, [](Int i, Complex loc) { TLCPOLE(i) = -loc; });
        read_pairs(rd, h.np, [](Int i, Complex r) { TLCRESID(i) = r; });
        f.np = h.np;
        f.k0 = h.k0;
        // The coefficients divide by the poles; a transformation fit keeps only K0.
        if (kind != kTransform)
            for (Int i = 1; i <= f.np; ++i)
                if (TLCPOLE(i) == Complex(0.0)) rd.bad_record(f.head);
        return f;
    }
    read_groups(rd, h.nz, [](Int i, Real z) { TLZERO(i) = z; });
    read_groups(rd, h.np, [](Int i, Real p) { TLPOLE(i) = p; });
    Int nz = std::min(h.nz, h.np), np = h.np;
    for (Int i = 1; i <= h.np; ++i) {
        const bool pole_mark = TLPOLE(i) >= kMarker, zero_mark = i <= nz && TLZERO(i) >= kMarker;
        if (!pole_mark && !zero_mark) continue;
        np = pole_mark ? i - 1 : i;
        nz = std::min(nz, kind == kPropagation ? np - 1 : np);
        break;
    }
    nz = std::max(nz, 0);
    np = std::max(np, 0);
    // The residues divide by the zeros, the poles and their differences.
    for (Int i = 1; i <= nz; ++i)
        if (TLZERO(i) == 0.0) rd.bad_record(f.head);
    for (Int i = 1; i <= np; ++i) {
        if (TLPOLE(i) == 0.0) rd.bad_record(f.head);
        for (Int j = 1; j < i; ++j)
            if (TLPOLE(i) == TLPOLE(j)) rd.bad_record(f.head);
    }
    Real gain = h.k0;
    ZPK_TO_RES(nz, np, gain, f.k0, 1);
    f.np = np;
    return f;
}

// Surge-impedance poles from position j0 + 1; returns K0 + sum Re R_i.
template <class T>
Real surge_terms(Int np, const T* p, const T* r, Int j0, Real k0) {
    Real z = k0;
    for (Int i = 0; i < np; ++i) {
        const T e = std::exp(-p[i] * DELT);
        const T big_r = r[i] * (T(1.0) - e) / p[i];
        TLZCR(j0 + i + 1) = Complex(big_r);
        // A residue of 0 leaves the pole's state at 0.
        TLZCE(j0 + i + 1) = big_r == T(0.0) ? Complex(0.0) : Complex(e / big_r);
        z += std::real(big_r);
    }
    return z;
}

template <class T>
void propagation_terms(Int np, const T* p, const T* r, Int j0) {
    for (Int i = 0; i < np; ++i) {
        const T q = p[i] * DELT;
        const T a = std::exp(-q);
        const T one(1.0);
        TLATTA(j0 + i + 1) = Complex(a);
        TLATTB(j0 + i + 1) = Complex(r[i] * (one - (one - a) / q) / p[i]);
        TLATTC(j0 + i + 1) = Complex(r[i] * ((one - a) / q - a) / p[i]);
    }
}

}  // namespace

FitHead read_fit_head(EntryReader& rd, bool header) {
    FitHead h;
    rd.next();
    rd.list([&](ListRead& in) {
        Real unused = 0.0;
        if (header) {
            in >> h.np >> h.k0 >> unused;
        } else {
            in >> h.nz >> h.np >> h.k0;
        }
    });
    h.np = std::max(h.np, 0);
    h.nz = std::max(h.nz, 0);
    return h;
}

void skip_fit_values(EntryReader& rd, bool header, const FitHead& h) {
    if (header) {
        for (int k = 0; k < 2; ++k) read_pairs(rd, h.np, [](Int, Complex) {});
    } else {
        read_groups(rd, h.nz, [](Int, Real) {});
        read_groups(rd, h.np, [](Int, Real) {});
    }
}

void fredep_setup(EntryReader& rd, const EntryContext& ctx, Counts& c) {
    const Int m = ctx.b;
    rd.backspace();
    std::string keyword;
    Int n = 0, unused = 0, ss1 = 0, ss2 = 0;
    rd.list([&](ListRead& in) { in >> keyword >> n >> unused >> ss1 >> ss2; });
    if (ctx.header) {
        if (n != TLNCOND(m)) {
            connection_count_box(rd);
            rd.bad_record();
        }
        ss1 = TLSS1(m);
        ss2 = TLSS2(m);
    } else {
        DSLINTSSN(ctx.pagessbase, ss1, ss2);
        if (n < 0 || n > ND(ND_MAXMODES)) line_msg(31, ND(ND_MAXMODES), m);
        // Subsystem 0 would reach the network as an index below its arrays.
        if (ss1 < 1 || ss1 > ND(ND_SUBSYS)) line_msg(32, m);
        if (ss2 < 1 || ss2 > ND(ND_SUBSYS)) line_msg(33, m);
        TLSS1(m) = ss1;
        TLSS2(m) = ss2;
        TLNCOND(m) = n;
    }
    const LineOptions opt = read_options(rd);
    TLINFLEN(m) = opt.inflength;
    if (n <= 0) return;
    fits(rd, "TRANSFORMS", std::int64_t{c.transforms} + std::int64_t{n} * n, ND(ND_TRANSFORMS));
    fits(rd, "NUMMODES", std::int64_t{c.modes} + n, ND(ND_NUMMODES));

    for (Int k = 1; k <= n; ++k) {
        const Int g = ++c.modes;
        TLBWT(g, 1) = TLBWT(g, 2) = TLAWT(g, 1) = TLAWT(g, 2) = 0.0;
        for (Int j = 1; j <= n; ++j) TLTI(c.transforms + j) = 0.0;
        Int node1 = 0, node2 = 0;
        Real t = 0.0;
        rd.next();
        rd.list([&](ListRead& in) { in >> node1 >> node2 >> t; });
        if (!ctx.header) {
            map_end_nodes(rd, false, ctx.pagebase, ss1, ss2, m, node1, node2);
            TLNODE1(g) = node1;
            TLNODE2(g) = node2;
        }

        set_mode_delay(rd, ctx.header, g, k, t, opt, c.travwaves);

        const Fit zc = read_fit(rd, ctx.header, kSurge);
        fits(rd, "SURGEPOLES", std::int64_t{c.surgepoles} + zc.np, ND(ND_SURGEPOLES));
        const Real zsum = ctx.header ? surge_terms(zc.np, &TLCPOLE(1), &TLCRESID(1), c.surgepoles, zc.k0)
                                     : surge_terms(zc.np, &TLPOLE(1), &TLRESID(1), c.surgepoles, zc.k0);
        const Real gm = 1.0 / zsum;
        if (!std::isfinite(gm) || !(gm > 0.0)) rd.bad_record(zc.head);  // cannot be stamped
        TLGMODE(g) = gm;
        TLNSURP(g) = zc.np;
        c.surgepoles += zc.np;

        const Fit h = read_fit(rd, ctx.header, kPropagation);
        fits(rd, "ATTPOLES", std::int64_t{c.attpoles} + h.np, ND(ND_ATTPOLES));
        if (ctx.header) {
            propagation_terms(h.np, &TLCPOLE(1), &TLCRESID(1), c.attpoles);
        } else {
            propagation_terms(h.np, &TLPOLE(1), &TLRESID(1), c.attpoles);
        }
        TLNATTP(g) = h.np;
        TLATTK0(g) = h.k0;
        c.attpoles += h.np;

        for (Int j = 1; j <= n; ++j) {
            const Fit tf = read_fit(rd, ctx.header, kTransform);
            TLTERMCNT(c.transforms + j) = tf.np;
            TLTI(c.transforms + j) = tf.k0;
        }
        c.transforms += n;
    }
}

}  // namespace kesta::lines

namespace kesta {

void ZPK_TO_RES(const Int& NZ, const Int& NP, Real& GAIN, Real& K0, const Int& FLAG) {
    // Normalised gain (factors 1 + s/z) to monic gain (factors s + z).
    if (FLAG == 1 && NP > 0)
        for (Int i = 1; i <= NP; ++i) GAIN = i <= NZ ? GAIN * TLPOLE(i) / TLZERO(i) : GAIN * TLPOLE(i);
    for (Int i = 1; i <= NP; ++i) {
        const Real p = TLPOLE(i);
        Real r = GAIN;
        for (Int j = 1; j <= NP; ++j) {
            if (j <= NZ) r *= TLZERO(j) - p;
            if (j != i) r /= TLPOLE(j) - p;
        }
        TLRESID(i) = r;
    }
    if (NZ < NP) {
        K0 = 0.0;
        return;
    }
    Real dc = GAIN, sum = 0.0;
    for (Int i = 1; i <= NZ; ++i) dc = dc * TLZERO(i) / TLPOLE(i);
    for (Int i = 1; i <= NP; ++i) sum += TLRESID(i) / TLPOLE(i);
    K0 = dc - sum;
}

}  // namespace kesta
