// MFDTD line (multi-conductor finite differences in time and space). Per unit
// length the line has the series resistance R', inductance L', shunt conductance G'
// and capacitance C' (K x K), and a series term sum_p A_p s/(s - alpha_p)... given
// by its poles alpha_p and symmetric residue matrices A_p. The line is cut into
// M = trunc(len / (v dt)) segments of dx = len / M (v the largest wave velocity);
// voltages live at the M + 1 points, currents in the segments between them, and
// one step of a segment is
//   Zp I(t) = Zm I(t - dt) - (V(s + 1) - V(s)) + dx (Zeta1 + Xhi1) I(t - 2 dt) - dx F,
//   F = Re sum_p (1/alpha_p) A_p Psi_p,
//   Psi_p <- e^(alpha_p dt) Psi_p + Zeta2_p (2 I(t - 2dt) - I(t - dt) - I(t - 3dt))
//                                 + Xhi2_p (I(t - 2dt) - I(t - 3dt)),
// the recursive convolution of the pole terms with the current linear over a step;
// an interior point advances with Yp V(t) = Ym V(t - dt) - (I(s) - I(s - 1)). Each
// end is the terminal matrix (C'/dt + G') dx in parallel with a history current,
// ISH at end 2 (point 1), ILH at end 1 (point M + 1), oriented from the node into
// the line.
//
// Storage (family index l): TLFNCOND, TLFNPOLE, TLFNSEG, TLFDX, TLFINFLEN (kept,
// not read by the step); the grid matrices ZPINV (Zp inverted), Zm, Yp, YPINV, Ym,
// Yh; Zeta1, Xhi1 (K x K), Zeta2, Xhi2, Alpha, Ai and TLFEXPA = e^(alpha dt), TLFINVA
// = 1/alpha per pole; the state HISTVOLT (points), CURARRAY and HISTCUR1..3
// (segments, the latest three steps), HISTPSI (segment and pole), ISH, ILH.
#include "models/lines/mfdtd.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "input/input.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/modal.hpp"
#include "models/lines/setup.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// The pole term z = alpha dt and e^z of pole p of line l.
struct PoleTerm {
    Complex alpha, z, e;
};
PoleTerm pole_term(Int p, Real dt, Int l) {
    const Complex a = Alpha(p, l), z = a * dt;
    return {a, z, std::exp(z)};
}

// out(i, j) = Re sum_p term(p, Ai(i, j, p, l)), i, j = 1 .. K, accumulated in
// complex. The term takes the residue itself: its products and quotients keep the
// order in which the formulas write them, which sets their last bits.
template <class F, class Out>
void residue_sum(Int P, Int K, Int l, F term, Out out) {
    std::vector<Complex> w(static_cast<std::size_t>(K) * static_cast<std::size_t>(std::max<Int>(K, 0)));
    for (Int p = 1; p <= P; ++p) {
        for (Int j = 1; j <= K; ++j)
            for (Int i = 1; i <= K; ++i) w[static_cast<std::size_t>((i - 1) + K * (j - 1))] += term(p, Ai(i, j, p, l));
    }
    for (Int j = 1; j <= K; ++j)
        for (Int i = 1; i <= K; ++i) out(i, j, std::real(w[static_cast<std::size_t>((i - 1) + K * (j - 1))]));
}

[[noreturn]] void singular() {
    const Int id = 0, cls = 2, one = 1;
    COMPMSG(id, id, cls, one, "Singular matrix encountered in MFDTD");
    ABORTRUN(Text12("MMAT_INV"), 0);
}

}  // namespace

void MFDTD_CNV1(const Int& P, const Int& K, const Int& l) {
    residue_sum(P, K, l, [&](Int p, Complex r) { return r / Alpha(p, l); },
                [](Int i, Int j, Real x) { TLFC1MAT(i, j) = x; });
}

void MFDTD_CNV2(const Int& P, const Int& K, const Real& DELT, const Int& l) {
    residue_sum(P, K, l,
                [&](Int p, Complex r) {
                    const PoleTerm t = pole_term(p, DELT, l);
                    return r * (1.0 + 1.0 / t.z - t.e / t.z) / (t.z * t.alpha);
                },
                [&](Int i, Int j, Real x) { Zeta1(i, j, l) = x; });
}

void MFDTD_CNV3(const Int& P, const Int& K, const Real& DELT, const Int& l) {
    residue_sum(P, K, l,
                [&](Int p, Complex r) {
                    const PoleTerm t = pole_term(p, DELT, l);
                    return r * (t.e - 1.0) / (t.z * t.alpha);
                },
                [&](Int i, Int j, Real x) { Xhi1(i, j, l) = x; });
}

void MFDTD_CNV4(const Int& P, const Real& DELT, const Int& l) {
    for (Int p = 1; p <= P; ++p) {
        const PoleTerm t = pole_term(p, DELT, l);
        Zeta2(p, l) = std::real(t.e * (1.0 + 1.0 / t.z - t.e / t.z) / t.z);
    }
}

void MFDTD_CNV5(const Int& P, const Real& DELT, const Int& l) {
    for (Int p = 1; p <= P; ++p) {
        const PoleTerm t = pole_term(p, DELT, l);
        Xhi2(p, l) = std::real((std::exp(2.0 * t.z) - t.e) / t.z);
    }
}

void MMAT_INV(FArray<Real, 3>& A, const Int& K, const Int& l) {
    const Int n = K;
    if (n <= 0) return;
    const auto nn = static_cast<std::size_t>(n);
    std::vector<Real> a(nn * nn);
    std::vector<Int> count(nn + 1, 0), rows(nn + 1, 0), cols(nn + 1, 0);
    auto at = [&](Int r, Int c) -> Real& { return a[static_cast<std::size_t>((r - 1) * n + (c - 1))]; };
    for (Int r = 1; r <= n; ++r)
        for (Int c = 1; c <= n; ++c) at(r, c) = A(r, c, l);
    for (Int stage = 1; stage <= n; ++stage) {
        Real big = 0.0;
        Int prow = 0, pcol = 0;
        for (Int r = 1; r <= n; ++r) {
            if (count[static_cast<std::size_t>(r)] == 1) continue;
            for (Int c = 1; c <= n; ++c) {
                const Int k = count[static_cast<std::size_t>(c)];
                if (k > 1) singular();
                if (k == 0 && std::abs(at(r, c)) >= big) {  // the last one met on ties
                    big = std::abs(at(r, c));
                    prow = r;
                    pcol = c;
                }
            }
        }
        if (pcol == 0) singular();  // nothing comparable left (not-a-number entries)
        ++count[static_cast<std::size_t>(pcol)];
        if (prow != pcol)
            for (Int c = 1; c <= n; ++c) std::swap(at(prow, c), at(pcol, c));
        rows[static_cast<std::size_t>(stage)] = prow;
        cols[static_cast<std::size_t>(stage)] = pcol;
        const Real p = at(pcol, pcol);
        if (p == 0.0) singular();
        at(pcol, pcol) = 1.0;
        for (Int c = 1; c <= n; ++c) at(pcol, c) /= p;
        for (Int r = 1; r <= n; ++r) {
            if (r == pcol) continue;
            const Real d = at(r, pcol);
            at(r, pcol) = 0.0;
            for (Int c = 1; c <= n; ++c) at(r, c) -= d * at(pcol, c);
        }
    }
    for (Int stage = n; stage >= 1; --stage) {
        const Int r = rows[static_cast<std::size_t>(stage)], c = cols[static_cast<std::size_t>(stage)];
        if (r != c)
            for (Int k = 1; k <= n; ++k) std::swap(at(k, r), at(k, c));
    }
    for (Int r = 1; r <= n; ++r)
        for (Int c = 1; c <= n; ++c) A(r, c, l) = at(r, c);
}

}  // namespace kesta

namespace kesta::lines {

namespace {

// One segment's convolution: the states of pole a at psi + a ps (K complex values
// as pairs of reals) advanced with the segment's currents h1 (latest), h2, h3; the
// term into f. ai: the residues of line l, (k, j) of pole a at ai[2 (k + ld j + lp a)];
// ex, inv, z2, x2: e^(alpha dt), 1/alpha (pairs), Zeta2, Xhi2 of the poles.
struct PoleData {
    const Real *ex, *inv, *z2, *x2, *ai;
    std::int64_t ld, lp;
};

template <Int Kc = 0>
inline void segment_conv(Int P, Int k_, const Real* h1, const Real* h2, const Real* h3, Real* psi, std::int64_t ps,
                         const PoleData& pd, Real* f) {
    const Int K = conductors<Kc>(k_);
    for (Int k = 0; k < K; ++k) f[k] = 0.0;
    for (Int a = 0; a < P; ++a) {
        Real* s = psi + 2 * ps * a;
        const Real er = pd.ex[2 * a], ei = pd.ex[2 * a + 1], z2 = pd.z2[a], x2 = pd.x2[a];
        for (Int k = 0; k < K; ++k) {
            const Real sr = s[2 * k], si = s[2 * k + 1];
            s[2 * k] = er * sr - ei * si + z2 * (2.0 * h2[k] - h1[k] - h3[k]) + x2 * (h2[k] - h3[k]);
            s[2 * k + 1] = er * si + ei * sr;
        }
        const Real ir = pd.inv[2 * a], ii = pd.inv[2 * a + 1];
        const Real* am = pd.ai + 2 * pd.lp * a;
        for (Int k = 0; k < K; ++k) {
            Real wr = 0.0, wi = 0.0;
            for (Int j = 0; j < K; ++j) {
                const Real* c = am + 2 * (k + pd.ld * j);
                wr += c[0] * s[2 * j] - c[1] * s[2 * j + 1];
                wi += c[0] * s[2 * j + 1] + c[1] * s[2 * j];
            }
            f[k] += ir * wr - ii * wi;
        }
    }
}

Real* pairs_of(FArray<Complex, 2>& a) { return reinterpret_cast<Real*>(a.all().data()); }

}  // namespace

}  // namespace kesta::lines

namespace kesta {

void MFDTD_STEP(const Int& P, const Int& K, const Real* h1, const Real* h2, const Real* h3, const Real& DELT,
                const Int& l) {
    (void)DELT;  // the pole factors e^(alpha dt) were formed with it at set-up
    const std::int64_t n55 = Ai.extent(1), n56 = Ai.extent(3);
    const std::int64_t off = n56 * (l - 1);
    const lines::PoleData pd{lines::pairs_of(TLFEXPA) + 2 * off, lines::pairs_of(TLFINVA) + 2 * off,
                             Zeta2.all().data() + off, Xhi2.all().data() + off,
                             reinterpret_cast<const Real*>(Ai.all().data()) + 2 * n55 * n55 * off, n55, n55 * n55};
    lines::segment_conv(P, K, h1, h2, h3, lines::pairs_of(TLFPSI), TLFPSI.extent(1), pd, TLFCONV.all().data());
}

}  // namespace kesta

namespace kesta::lines {

namespace {

std::string_view columns(std::string_view rec, std::size_t first, std::size_t n) {
    return first - 1 < rec.size() ? rec.substr(first - 1, n) : std::string_view();
}

// An INTEGER read list-directed from columns of the keyword record.
Int keyword_count(const EntryReader& rd, std::string_view keyword, std::size_t first) {
    Int v = 0;
    ListRead in(columns(keyword, first, 2));
    in >> v;
    if (!in.ok()) rd.bad_record();
    return v;
}

template <class T>
T read_one(EntryReader& rd) {
    T v{};
    rd.next();
    rd.list([&](ListRead& in) { in >> v; });
    return v;
}

// A symmetric K x K matrix by its upper triangle, row by row, one value a record.
template <class T, class Put>
void read_upper(EntryReader& rd, Int K, Put put) {
    for (Int i = 1; i <= K; ++i)
        for (Int j = i; j <= K; ++j) put(i, j, read_one<T>(rd));
}

bool usable_pole(Complex a) { return a != Complex(0.0) && std::isfinite(a.real()) && std::isfinite(a.imag()); }

// The block after the keyword: options, velocity and length; the rest is read
// (and kept by the set-up) by the caller.
struct BlockHead {
    LineOptions opt;
    Real v = 0.0, len = 0.0;
};
BlockHead read_block_head(EntryReader& rd) {
    BlockHead h;
    h.opt = read_options(rd);
    h.v = read_one<Real>(rd);
    h.len = read_one<Real>(rd);
    return h;
}

void say(std::string_view text) { (FreeRecord() << text).write(); }

// The line's name in its reports: the first 20 characters of TLFNAME.
std::string shown_name(Int l) {
    const std::string_view s = TLFNAME(l).view().substr(0, 20);
    const std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

[[noreturn]] void segment_error(Int l, std::initializer_list<std::string_view> lines) {
    write_record("ERROR: MFDTD line: " + shown_name(l));
    for (std::string_view s : lines) say(s);
    ABORTRUN(Text12("DSLINT"), 0);
}

// The segments of line l: M and dx, checked and reported.
void set_segments(const EntryReader& rd, Int l, Real v, Real len) {
    const Real step = v * DELT;
    TLFDX(l) = step;
    if (!(step > 0.0))
        segment_error(l, {"Value entered for maximum velocity is less than", "or equal to 0.0.  Please choose a positive",
                          "value (typically around 2.99E+08 m/s)."});
    if (!(len > 0.0)) segment_error(l, {"Line length must be greater than 0.0!"});
    const Real q = std::trunc(len / step);
    if (q + 1.0 > ND(ND_MAXINC_MFDTD))
        exceeds(rd, "MAXINC-MFDTD", static_cast<std::int64_t>(std::min(q + 1.0, 4.0e18)), ND(ND_MAXINC_MFDTD));
    const Int m = static_cast<Int>(q);
    TLFNSEG(l) = m;
    if (m < 1)
        segment_error(l, {"Number of spacial segments is less than 1.", "Selected KESTA time step is not sufficiently",
                          "small for specified line length.  Please", "reduce KESTA time step."});
    TLFDX(l) = len / m;
    write_record("MFDTD line: " + shown_name(l));
    if (m == 1) {
        for (const char* s : {"Number of spacial segments is 1.  This line may", "be replaced with a Coupled PI-Section",
                              "equivalent."})
            say(s);
        const Int id = 0, one = 1;
        COMPWARN(id, id, one, "Check Non-standard Messages for Tline/Cable Warnings");
        return;
    }
    write_record("Number of spacial segments = " + fmt_I(m, 6));
    write_record("Spacial segment length (dx) = " + fmt_G(TLFDX(l), 18, 6));
}

}  // namespace

void mfdtd_pole_factors(Int l) {
    for (Int p = 1; p <= TLFNPOLE(l); ++p) {
        TLFEXPA(p, l) = std::exp(Alpha(p, l) * DELT);
        TLFINVA(p, l) = Complex(1.0) / Alpha(p, l);
    }
}

void mfdtd_setup(EntryReader& rd, std::string_view keyword, Int l) {
    const Int k = keyword_count(rd, keyword, 7);
    if (k != TLFNCOND(l)) {
        connection_count_box(rd);
        rd.bad_record();
    }
    fits(rd, "MAXMODES-MFDTD", k, ND(ND_MAXMODES_MFDTD));
    const BlockHead h = read_block_head(rd);
    TLFINFLEN(l) = h.opt.inflength;
    for (FArray<Real, 2>* m : {&TLFRMAT, &TLFLMAT, &TLFGMAT, &TLFCMAT})
        read_upper<Real>(rd, k, [m](Int i, Int j, Real x) { (*m)(i, j) = (*m)(j, i) = x; });
    const Int np = read_one<Int>(rd);
    if (np < 0) rd.bad_record();
    fits(rd, "MAXPOLES-MFDTD", np, ND(ND_MAXPOLES_MFDTD));
    TLFNPOLE(l) = np;
    for (Int p = 1; p <= np; ++p) {
        const Complex a = read_one<Complex>(rd);
        if (!usable_pole(a)) rd.bad_record();  // the coefficients divide by it
        Alpha(p, l) = a;
        read_upper<Complex>(rd, k, [p, l](Int i, Int j, Complex x) { Ai(i, j, p, l) = Ai(j, i, p, l) = x; });
    }
    set_segments(rd, l, h.v, h.len);
    mfdtd_pole_factors(l);

    MFDTD_CNV1(np, k, l);
    MFDTD_CNV2(np, k, DELT, l);
    MFDTD_CNV3(np, k, DELT, l);
    MFDTD_CNV4(np, DELT, l);
    MFDTD_CNV5(np, DELT, l);
    const Real dx = TLFDX(l), dt = DELT;
    for (Int j = 1; j <= k; ++j)
        for (Int i = 1; i <= k; ++i) {
            const Real r = TLFRMAT(i, j), ll = TLFLMAT(i, j), g = TLFGMAT(i, j), c = TLFCMAT(i, j);
            const Real c1 = TLFC1MAT(i, j), z1 = Zeta1(i, j, l), x1 = Xhi1(i, j, l);
            ZPINV(i, j, l) = (ll / dt + (r - c1) / 2.0 - z1) * dx;
            Zm(i, j, l) = (ll / dt - (r - c1) / 2.0 - 2.0 * z1 - x1) * dx;
            YPINV(i, j, l) = Yp(i, j, l) = (c / dt + g / 2.0) * dx;
            Ym(i, j, l) = (c / dt - g / 2.0) * dx;
            Yh(i, j, l) = (g - c / dt) * dx;
            TLWGMAT(i, j) = (c / dt + g) * dx;
        }
    MMAT_INV(ZPINV, k, l);
    MMAT_INV(YPINV, k, l);
}

void count_mfdtd(EntryReader& rd, std::string_view keyword) {
    ++NTLMFDTD;
    const Int nc = keyword_count(rd, keyword, 7), np = keyword_count(rd, keyword, 10);
    NDUSE(ND_MAXPOLES_MFDTD) = std::max(NDUSE(ND_MAXPOLES_MFDTD), np);
    NDUSE(ND_MAXMODES_MFDTD) = std::max(NDUSE(ND_MAXMODES_MFDTD), nc);
    NDUSE(ND_NUMMODES_MFDTD) += std::max<Int>(nc, 0);
    const BlockHead h = read_block_head(rd);
    const Real step = h.v * DELT;
    // Values the set-up refuses leave the key alone: it stops with its own text.
    if (step > 0.0 && h.len > 0.0) {
        const Real points = std::trunc(h.len / step) + 1.0;
        if (!(points <= static_cast<Real>(INT32_MAX))) rd.bad_record();
        NDUSE(ND_MAXINC_MFDTD) = std::max(NDUSE(ND_MAXINC_MFDTD), static_cast<Int>(points));
    }
    // The rest of the block, read as the set-up reads it, so that an inline entry
    // ends where the next one begins. Its own pole count is the one to skip by.
    const Int k = std::max<Int>(nc, 0);
    for (int m = 0; m < 4; ++m) read_upper<Real>(rd, k, [](Int, Int, Real) {});
    const Int p = read_one<Int>(rd);
    for (Int a = 1; a <= p; ++a) {
        if (!usable_pole(read_one<Complex>(rd))) rd.bad_record();
        read_upper<Complex>(rd, k, [](Int, Int, Complex) {});
    }
}

namespace {

// out[0..K) = m x, m a K x K slice of leading dimension ld (column-major).
template <Int Kc>
inline void matvec(const Real* m, std::int64_t ld, Int k_, const Real* x, Real* out) {
    const Int K = conductors<Kc>(k_);
    for (Int k = 0; k < K; ++k) out[k] = 0.0;
    for (Int j = 0; j < K; ++j) {
        const Real xj = x[j];
        const Real* c = m + ld * j;
        for (Int k = 0; k < K; ++k) out[k] += c[k] * xj;
    }
}

// The family's arrays as unchecked pointers to their first element; every count
// in use was checked against its dimension when the set-up wrote it.
struct Views {
    std::int64_t n55, n56, n57;
    const Real *zpinv, *zm, *yp, *ypinv, *ym, *yh, *zeta1, *xhi1, *zeta2, *xhi2, *ex, *inv, *ai;
    Real *v, *cur, *h1, *h2, *h3, *psi, *ish, *ilh, *vnew;
    Real *e1, *e2, *d, *q, *b, *f, *w;
    Views()
        : n55(ZPINV.extent(1)), n56(Alpha.extent(1)), n57(HISTVOLT.extent(2)), zpinv(ZPINV.all().data()),
          zm(Zm.all().data()), yp(Yp.all().data()), ypinv(YPINV.all().data()), ym(Ym.all().data()),
          yh(Yh.all().data()), zeta1(Zeta1.all().data()), xhi1(Xhi1.all().data()), zeta2(Zeta2.all().data()),
          xhi2(Xhi2.all().data()), ex(pairs_of(TLFEXPA)), inv(pairs_of(TLFINVA)),
          ai(reinterpret_cast<const Real*>(Ai.all().data())), v(HISTVOLT.all().data()), cur(CURARRAY.all().data()),
          h1(HISTCUR1.all().data()), h2(HISTCUR2.all().data()), h3(HISTCUR3.all().data()),
          psi(reinterpret_cast<Real*>(HISTPSI.all().data())), ish(ISH.all().data()), ilh(ILH.all().data()),
          vnew(TLFVNEW.all().data()), e1(TLFSUM1.all().data()), e2(TLFSUM2.all().data()), d(TLFDIFF.all().data()),
          q(TLFHIST.all().data()), b(TLFRHS.all().data()), f(TLFCONV.all().data()), w(TLFSHUNT.all().data()) {}
};

// One step of line l (TLENDCUR column pair end1/end2 of its row): end voltages in,
// the grid advanced, the end history currents out. far: a server end's far
// voltages (else null), whose end 2 injects nothing.
template <Int Kc>
void line_step(const Views& x, Int l, Int c0, const Real* far, Real* end1, Real* end2, const Real* vnode,
               Real* cline, std::int64_t ldn) {
    const Int K = conductors<Kc>(TLFNCOND(l)), M = TLFNSEG(l), P = TLFNPOLE(l);
    const Int ss1 = TLFSS1(l), ss2 = TLFSS2(l);
    const Real dx = TLFDX(l);
    const Int* node1 = TLFNODE1.all().data() + c0;  // node1[k], k from 0
    const Int* node2 = TLFNODE2.all().data() + c0;
    const std::int64_t n55 = x.n55, sq = n55 * n55, grid = n55 * x.n57;
    const std::int64_t ml = sq * (l - 1);
    const Real *zpinv = x.zpinv + ml, *zm = x.zm + ml, *yp = x.yp + ml, *ypinv = x.ypinv + ml, *ym = x.ym + ml,
               *yh = x.yh + ml, *zeta1 = x.zeta1 + ml, *xhi1 = x.xhi1 + ml;
    Real* v = x.v + grid * (l - 1);  // point n (from 0) at v + n55 n
    Real* cur = x.cur + grid * (l - 1);
    Real* h1 = x.h1 + grid * (l - 1);
    Real* h2 = x.h2 + grid * (l - 1);
    Real* h3 = x.h3 + grid * (l - 1);
    Real* psi = x.psi + 2 * grid * x.n56 * (l - 1);  // segment s, pole a at psi + 2 (n55 s + grid a)
    Real* ish = x.ish + n55 * (l - 1);
    Real* ilh = x.ilh + n55 * (l - 1);
    const std::int64_t pl = x.n56 * (l - 1);
    const PoleData pd{x.ex + 2 * pl, x.inv + 2 * pl, x.zeta2 + pl, x.xhi2 + pl, x.ai + 2 * sq * pl, n55, sq};

    // End voltages of the last solution, and the end sums with the old history.
    Real* va = v;             // point 1, end 2
    Real* vb = v + n55 * M;   // point M + 1, end 1
    const Real* vn1 = vnode + ldn * (ss1 - 1) - 1;
    const Real* vn2 = vnode + ldn * (ss2 - 1) - 1;
    for (Int k = 0; k < K; ++k) {
        va[k] = far ? far[k] : vn2[node2[k]];
        vb[k] = vn1[node1[k]];
    }
    matvec<Kc>(yp, n55, K, va, x.e2);
    matvec<Kc>(yp, n55, K, vb, x.e1);
    for (Int k = 0; k < K; ++k) {
        x.e2[k] += ish[k];
        x.e1[k] += ilh[k];
    }

    // Segment currents, each from the voltages before this step.
    for (Int s = 0; s < M; ++s) {
        const std::int64_t o = n55 * s;
        segment_conv<Kc>(P, K, h1 + o, h2 + o, h3 + o, psi + 2 * o, grid, pd, x.f);
        const Real* lo = v + o;
        const Real* hi = lo + n55;
        for (Int k = 0; k < K; ++k) {
            Real qk = 0.0, zk = 0.0;
            for (Int j = 0; j < K; ++j) {
                qk += (zeta1[k + n55 * j] + xhi1[k + n55 * j]) * h2[o + j];
                zk += zm[k + n55 * j] * h1[o + j];
            }
            x.b[k] = zk - (hi[k] - lo[k]) + dx * qk - dx * x.f[k];
        }
        matvec<Kc>(zpinv, n55, K, x.b, cur + o);
    }
    for (Int s = 0; s < M; ++s) {
        const std::int64_t o = n55 * s;
        for (Int k = 0; k < K; ++k) {
            h3[o + k] = h2[o + k];
            h2[o + k] = h1[o + k];
            h1[o + k] = cur[o + k];
        }
    }

    // Interior points, all from the old voltages, then taken over.
    for (Int n = 1; n < M; ++n) {
        const std::int64_t o = n55 * n;
        matvec<Kc>(ym, n55, K, v + o, x.w);
        for (Int j = 0; j < K; ++j) x.w[j] -= h1[o + j] - h1[o - n55 + j];
        matvec<Kc>(ypinv, n55, K, x.w, x.vnew + o);
    }
    for (Int n = 1; n < M; ++n)
        for (Int k = 0; k < K; ++k) v[n55 * n + k] = x.vnew[n55 * n + k];

    // End history currents from the end voltages of this step's start.
    matvec<Kc>(yh, n55, K, va, x.d);
    matvec<Kc>(yh, n55, K, vb, x.q);
    const Real* last = cur + n55 * (M - 1);
    for (Int k = 0; k < K; ++k) {
        ish[k] = 2.0 * cur[k] - x.e2[k] + x.d[k];
        ilh[k] = -2.0 * last[k] - x.e1[k] + x.q[k];
    }
    Real* c1 = cline + ldn * (ss1 - 1) - 1;
    Real* c2 = cline + ldn * (ss2 - 1) - 1;
    for (Int k = 0; k < K; ++k) {
        if (!far) c2[node2[k]] -= ish[k];
        c1[node1[k]] -= ilh[k];
        end1[k] = ilh[k];
        end2[k] = ish[k];
    }
}

}  // namespace

void mfdtd_step() {
    const Int nl = NTLMFDTD;
    if (nl <= 0) return;
    // A snapshot keeps the poles; their factors are formed again for this run.
    if (FIRSTSTEP && !(STARTMODE == std::string_view("DATA")))
        for (Int l = 1; l <= nl; ++l) mfdtd_pole_factors(l);
    const Views x;
    const Int* tab = TLINETAB.all().data();
    const std::int64_t ldt = TLINETAB.extent(1);
    auto col = [&](Int r, Int c) { return tab[(r - 1) + ldt * (c - 1)]; };
    Real* endcur = TLENDCUR.all().data();
    const std::int64_t lde = TLENDCUR.extent(1);
    const std::int64_t ldn = VNODE.extent(1);
    Int server = 0;
    for (Int r = 1; r <= TLINECNT; ++r) {
        const Int kob = col(r, kKob);
        if (kob == kServer) ++server;
        if (col(r, kModel) != kMfdtd) continue;
        const Real* far = kob == kServer ? &KOBSVOLT(1, server) : nullptr;
        Real* end1 = endcur + lde * 2 * (r - 1);
        const Int l = col(r, kIndex), c0 = col(r, kOffset);
        Real *vn = VNODE.all().data(), *cl = CLINE.all().data();
        switch (TLFNCOND(l)) {
            case 1: line_step<1>(x, l, c0, far, end1, end1 + lde, vn, cl, ldn); break;
            case 2: line_step<2>(x, l, c0, far, end1, end1 + lde, vn, cl, ldn); break;
            case 3: line_step<3>(x, l, c0, far, end1, end1 + lde, vn, cl, ldn); break;
            default: line_step<0>(x, l, c0, far, end1, end1 + lde, vn, cl, ldn); break;
        }
    }
}

}  // namespace kesta::lines
