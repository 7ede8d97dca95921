// Phase-domain line (FRE-PHASE): the end currents of a line of K conductors in
// phase quantities,
//   i_k(t) = Yc * v_k(t) - 2 i_inc,k(t),
// with the characteristic admittance Yc(s) = D + sum r/(s + p), fitted column by
// column, and the incident currents i_inc,1 = H * (i_2 + i_inc,2) (and the other
// way round), the propagation function H split into delay groups, each a rational
// function K0 + sum r/(s + p) of one travel time tau = (N + f) steps. The poles are
// realised by recursive convolution with linear interpolation of the input over one
// step h (a = exp(-p h), weights lambda = (1 - (1 - a)/(p h))/p of the present and
// mu = ((1 - a)/(p h) - a)/p of the previous input); a group whose delay falls
// between two samples (0.01 < f < 0.99) convolves over the two parts f h and (1 -
// f) h of the step. A pole of magnitude 1e15 or more is infinite: it adds r/p to the
// constant term. The constant conductance of Yc for the step, TLPG = D + sum Re
// lambda r, is the line's terminal conductance at both ends.
//
// The file gives a pole q as its real and imaginary parts; p = -q. Storage by line l,
// column i, row k, group g, pole j: TLPNYP(i, l) and TLPYA(j, i, l) = a of Yc, TLPG,
// TLPYRES (lambda a + mu) r packed per column, row and pole; TLPNG(l), TLPNHP(g, l),
// TLPDELAY(l, g) = N, TLPFRAC(l, g) = f, TLPHA/TLPHB/TLPHC(j, g, l) the state factor
// and the weights of the sample one step older than the delay and of the previous
// interpolated wave, TLPHK0 per group, column and row, TLPHRES per group, column,
// row and pole; TLPMAXD(l) the longest delay (rings of TLPMAXD + 1 slots),
// TLPBUFPTR(l) = 0 and TLPRDPOS(g, l) = 2 to start.
#include "models/lines/frephase.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "input/input.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/setup.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta::lines {

namespace {

// A pole from here on (or not a number) is infinite.
bool infinite(Complex p) { return !(std::abs(p) < 1e15); }

// Recursive-convolution weights of pole p over a step of w = p h (the caller forms
// w, so that a part f of the step keeps the order p f h of its factors).
struct Weights {
    Complex a, lambda, mu;
};
Weights weights(Complex p, Complex w) {
    const Complex a = std::exp(-w), one(1.0);
    return {a, (one - (one - a) / w) / p, ((one - a) / w - a) / p};
}

// Reads the block of line l into the family's arrays and work arrays, checking
// every count against its dimension before it is used.
class SetupSink {
public:
    SetupSink(EntryReader& rd, Int l) : rd_(rd), l_(l) {}

    Int conductors(Int n) {
        if (n != TLPNCOND(l_)) {
            connection_count_box(rd_);
            rd_.bad_record();
        }
        fits(rd_, "MAXMODES-PH", n, ND(ND_MAXMODES_PH));
        fits(rd_, "MAXMODES", n, ND(ND_MAXMODES));
        return n;
    }
    Int yc_poles(Int i, Int n) {
        count(n, "MAXPOLES-PH", ND(ND_MAXPOLES_PH));
        return TLPNYP(i, l_) = n;
    }
    void yc_pole(Int i, Int j, Complex q) { TLPWYP(i, j) = pole(q); }
    void yc_residue(Int k, Int i, Int j, Complex r) { TLPWYR(k, i, j) = r; }
    void d(Int k, Int i, Real x) { TLPWD(k, i) = x; }
    Int groups(Int ng) {
        count(ng, "MAXMODES-PH", ND(ND_MAXMODES_PH));
        return TLPNG(l_) = ng;
    }
    void delay(Int g, Real tau) { TLPWTAU(g) = tau; }
    Int h_poles(Int g, Int n) {
        count(n, "MAXPOLES-PH", ND(ND_MAXPOLES_PH));
        return TLPNHP(g, l_) = n;
    }
    void h_pole(Int g, Int j, Complex q) { TLPWHP(g, j) = pole(q); }
    Int h_pole_count(Int g) const { return TLPNHP(g, l_); }
    // Each element's constant term, and the residues of its finite poles packed.
    void h_element(Int, Int, Int) {
        fits(rd_, "PROP-PH", std::int64_t{NTLPHK0} + 1, ND(ND_PROP_PH));
        TLPHK0(++NTLPHK0) = 0.0;
    }
    void h_residue(Int g, Int j, Complex r) {
        const Complex p = TLPWHP(g, j);
        if (infinite(p)) {
            TLPHK0(NTLPHK0) += std::real(r / p);
            return;
        }
        fits(rd_, "HSERC-PH", std::int64_t{NTLPHRES} + 1, ND(ND_HSERC_PH));
        TLPHRES(++NTLPHRES) = r;
    }

private:
    // A count below 0 is no count.
    void count(Int n, const char* key, Int nd) {
        if (n < 0) rd_.bad_record();
        fits(rd_, key, n, nd);
    }
    // p = -q; a finite pole 0 divides by zero.
    Complex pole(Complex q) const {
        if (q == Complex(0.0)) rd_.bad_record();
        return -q;
    }

    EntryReader& rd_;
    Int l_;
};

// Moves the finite poles of column i of Yc to the front, in order, its infinite
// poles into D; returns the count of finite poles.
Int finite_yc_poles(Int i, Int n, Int np) {
    Int w = 0;
    for (Int j = 1; j <= np; ++j) {
        const Complex p = TLPWYP(i, j);
        if (infinite(p)) {
            for (Int k = 1; k <= n; ++k) TLPWD(k, i) += std::real(TLPWYR(k, i, j) / p);
            continue;
        }
        if (++w == j) continue;
        TLPWYP(i, w) = p;
        for (Int k = 1; k <= n; ++k) TLPWYR(k, i, w) = TLPWYR(k, i, j);
    }
    return w;
}

Int finite_h_poles(Int g, Int np) {
    Int w = 0;
    for (Int j = 1; j <= np; ++j)
        if (!infinite(TLPWHP(g, j))) TLPWHP(g, ++w) = TLPWHP(g, j);
    return w;
}

// The ring slots and the propagation states the phase-domain lines up to l use.
std::array<std::int64_t, 2> slots_through(Int l) {
    std::int64_t ring = 0, states = 0;
    for (Int q = 1; q <= l; ++q) {
        ring += std::int64_t{TLPNCOND(q)} * (TLPMAXD(q) + 1);
        for (Int g = 1; g <= TLPNG(q); ++g) states += std::int64_t{TLPNCOND(q)} * TLPNHP(g, q);
    }
    return {ring, states};
}

}  // namespace

Real group_steps(Real tau) { return tau / DELT; }

void skip_words(EntryReader& rd, Int n) {
    for (Int k = 0; k < n; ++k) read_value<std::string>(rd);
}

void frephase_setup(EntryReader& rd, const EntryContext& ctx, Counts&) {
    const Int l = ctx.b;
    const LineOptions opt = read_options(rd);
    TLPINFLEN(l) = opt.inflength;
    const Real h = DELT;

    const Int hres0 = NTLPHRES, hk00 = NTLPHK0;
    SetupSink sink(rd, l);
    read_frephase_block(rd, sink);
    const Int n = TLPNCOND(l), ng = TLPNG(l);

    // Yc: infinite poles into D, weights of the finite ones, the constant
    // conductance and the packed residue terms.
    std::int64_t yres = NTLPYRES;
    for (Int i = 1; i <= n; ++i) {
        TLPNYP(i, l) = finite_yc_poles(i, n, TLPNYP(i, l));
        yres += std::int64_t{n} * TLPNYP(i, l);
    }
    fits(rd, "YCSERC-PH", yres, ND(ND_YCSERC_PH));
    for (Int i = 1; i <= n; ++i) {
        for (Int j = 1; j <= TLPNYP(i, l); ++j) {
            const Complex p = TLPWYP(i, j);
            const Weights wt = weights(p, p * h);
            TLPYA(j, i, l) = wt.a;
            TLPWLAM(i, j) = wt.lambda;
            TLPWMU(i, j) = wt.mu;
        }
        for (Int k = 1; k <= n; ++k) {
            Real g = TLPWD(k, i);
            for (Int j = 1; j <= TLPNYP(i, l); ++j) g += std::real(TLPWLAM(i, j) * TLPWYR(k, i, j));
            TLPG(k, i, l) = TLWGMAT(k, i) = g;
        }
    }
    for (Int i = 1; i <= n; ++i)
        for (Int k = 1; k <= n; ++k)
            for (Int j = 1; j <= TLPNYP(i, l); ++j)
                TLPYRES(++NTLPYRES) = (TLPWLAM(i, j) * TLPYA(j, i, l) + TLPWMU(i, j)) * TLPWYR(k, i, j);

    // Delays: the time-step check (also for an infinitely long line, whose groups
    // then take one step), whole steps and fraction.
    Int maxd = 0;
    for (Int g = 1; g <= ng; ++g) {
        TLPNHP(g, l) = finite_h_poles(g, TLPNHP(g, l));
        Real s = group_steps(TLPWTAU(g));
        if (s < 1.0) check_short_mode(s, rd.shown(), ShortReport::kGroup);
        const ModeDelay d = mode_delay(s, opt);
        TLPDELAY(l, g) = d.n;
        TLPFRAC(l, g) = d.frac;
        TLPRDPOS(g, l) = 2;
        maxd = std::max(maxd, d.n);
    }
    TLPBUFPTR(l) = 0;
    TLPMAXD(l) = maxd;
    const auto [ring, states] = slots_through(l);
    fits(rd, "TRAVWAVES-PH", ring, ND(ND_TRAVWAVES_PH));
    fits(rd, "XHK-PH", states, ND(ND_XHK_PH));

    // H: the pole constants of each group, and each element's constant term for
    // the step.
    Int e = hk00, res = hres0;
    for (Int g = 1; g <= ng; ++g) {
        const Real f = TLPFRAC(l, g);
        const bool split = f > 0.01 && f < 0.99;
        for (Int el = 0; el < n * n; ++el) {
            ++e;
            for (Int j = 1; j <= TLPNHP(g, l); ++j) {
                const Complex p = TLPWHP(g, j), r = TLPHRES(++res);
                if (split) {
                    const Weights w1 = weights(p, p * f * h), w2 = weights(p, p * (1.0 - f) * h);
                    TLPHA(j, g, l) = w1.a * w2.a;
                    TLPHB(j, g, l) = w1.lambda * w2.a + w2.mu;
                    TLPHC(j, g, l) = (w1.mu + w2.lambda * w1.a) * w2.a;
                    TLPHK0(e) += std::real(w2.lambda * r);
                } else {
                    const Weights w = weights(p, p * h);
                    TLPHA(j, g, l) = w.a;
                    TLPHB(j, g, l) = Complex(0.0);
                    TLPHC(j, g, l) = w.lambda * w.a + w.mu;
                    TLPHK0(e) += std::real(w.lambda * r);
                }
            }
        }
    }
}

}  // namespace kesta::lines
