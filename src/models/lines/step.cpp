// The per-step line update and the line-end currents.
//
// A line end is, for the solution, its constant terminal conductance matrix (stamped
// at set-up) in parallel with history current sources: TLINE_STEP, before the
// subsystems are solved, forms the sources of the coming solution from the end
// voltages of the previous one and injects them into CLINE (positive into the
// node), keeping their negatives in TLENDCUR; TLINE_ENDI, after the solution, adds
// TLIFMAT times the new end voltages, so that TLENDCUR is the current flowing from
// each end node into the line.
#include <algorithm>

#include "models/lines/bergeron.hpp"
#include "models/lines/entries.hpp"
#include "models/lines/fredep.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/mfdtd.hpp"
#include "models/lines/modal.hpp"
#include "network/network.hpp"
#include "run/run.hpp"

namespace kesta {

using namespace lines;

namespace {

// Unchecked access to the rows of the line table; every row below TLINECNT was
// checked when it was written.
struct Table {
    const Int* p = TLINETAB.all().data();
    std::int64_t ld = TLINETAB.extent(1);
    Int operator()(Int r, Int c) const { return p[(r - 1) + ld * (c - 1)]; }
};

// Node columns of one subsystem, 1-based.
struct NodeCols {
    Real* base;
    std::int64_t ld;
    explicit NodeCols(FArray<Real, 2>& a) : base(a.all().data()), ld(a.extent(1)) {}
    Real* col(Int ss) const { return base + ld * (ss - 1) - 1; }
};

struct EndCur {
    Real* p = TLENDCUR.all().data();
    std::int64_t ld = TLENDCUR.extent(1);
    Real& operator()(Int c, Int end, Int r) const { return p[(c - 1) + ld * ((end - 1) + 2 * std::int64_t{r - 1})]; }
};

// The end subsystems and node lists of a row of a family.
struct Ends {
    Int ss1, ss2, k;
    const Int* node1;  // 1-based
    const Int* node2;
};

// The ends of the modal, the phase-domain and the MFDTD family.
struct FamilyEnds {
    ModalEnds modal, phase, mfdtd;
};
FamilyEnds family_ends() { return {modal_ends(), phase_ends(), mfdtd_ends()}; }

inline bool ends_of(const Table& tab, const FamilyEnds& f, Int r, Ends& e) {
    const Int i = tab(r, kIndex), q = tab(r, kOffset);
    auto take = [&](const ModalEnds& v) {
        e = {v.ss1[i], v.ss2[i], v.ncond[i], &v.node1[q + 1] - 1, &v.node2[q + 1] - 1};
        return true;
    };
    switch (tab(r, kModel)) {
        case kBergeron:
        case kFreDep: return take(f.modal);
        case kFrePhase: return take(f.phase);
        case kMfdtd: return take(f.mfdtd);
        default: return false;
    }
}

// The phase-domain family as its step sees it: per line and per conductor views,
// the multi-dimensional arrays from their first element (0-based) with their
// leading extents, complex values as pairs of reals.
struct PhaseViews {
    Col<Int> ncond, ss1, ss2, maxd, bufptr, ng, node1, node2;
    Col<Logical> inflen;
    std::int64_t lg, lc, lp;  // extents TLINES-PH, MAXMODES-PH, MAXPOLES-PH
    Int *delay, *rdpos, *rdold, *nhp, *nyp;
    Real *frac, *ihis1, *ihis2, *prop1, *prop2, *g, *x1old, *x2old, *x1, *x2;
    Real *ha, *hb, *hc, *ya, *ys1, *ys2;
    Real *wave1, *wave2;  // 1-based
    Real* hk0;
    Real *hres, *hs1, *hs2, *yres;
    Real *i1, *i2;  // 1-based
};

template <class A>
auto* first(A& a) {
    return a.all().data();
}
template <class A>
Real* pairs_of(A& a) {
    return reinterpret_cast<Real*>(a.all().data());
}

PhaseViews phase_views() {
    const Int nl = NTLPHASE, nc = NTLPCOND;
    return {work_of(TLPNCOND, nl), work_of(TLPSS1, nl), work_of(TLPSS2, nl), work_of(TLPMAXD, nl),
            work_of(TLPBUFPTR, nl), work_of(TLPNG, nl), work_of(TLPNODE1, nc), work_of(TLPNODE2, nc),
            work_of(TLPINFLEN, nl),
            TLPDELAY.extent(1), TLPRDPOS.extent(1), TLPHA.extent(1),
            first(TLPDELAY), first(TLPRDPOS), first(TLPRDOLD), first(TLPNHP), first(TLPNYP),
            first(TLPFRAC), first(TLPIHIS1), first(TLPIHIS2), first(TLPPROP1), first(TLPPROP2), first(TLPG),
            first(TLPX1OLD), first(TLPX2OLD), first(TLPX1), first(TLPX2),
            pairs_of(TLPHA), pairs_of(TLPHB), pairs_of(TLPHC), pairs_of(TLPYA), pairs_of(TLPYS1), pairs_of(TLPYS2),
            first(TLPWAVE1) - 1, first(TLPWAVE2) - 1, first(TLPHK0),
            pairs_of(TLPHRES), pairs_of(TLPHS1), pairs_of(TLPHS2), pairs_of(TLPYRES),
            first(TLPI1) - 1, first(TLPI2) - 1};
}


// Zeroes CLINE at the ends of every line, KOB client ends included (nothing else
// injects into it).
void clear_line_ends(const Table& tab, const FamilyEnds& v, const NodeCols& cline) {
    Int client = 0;
    for (Int r = 1; r <= TLINECNT; ++r) {
        if (tab(r, kKob) == kClient) {
            ++client;
            Real* c1 = cline.col(KOBCSS(client));
            for (Int c = 1; c <= tab(r, kCount); ++c) c1[KOBCNODE(c, client)] = 0.0;
            continue;
        }
        Ends e;
        if (!ends_of(tab, v, r, e)) continue;
        Real* c1 = cline.col(e.ss1);
        Real* c2 = cline.col(e.ss2);
        const bool ordinary = tab(r, kKob) == kOrdinary;
        for (Int c = 1; c <= e.k; ++c) {
            c1[e.node1[c]] = 0.0;
            if (ordinary) c2[e.node2[c]] = 0.0;
        }
    }
}

// Two columns of the line-end work space, 1-based: where a line of more conductors
// than the fixed-size kernels take gathers its end voltages.
struct EndWork {
    Real *x1, *x2;
    EndWork() {
        const Int n = TLSTEPWK.extent(1);
        x1 = TLSTEPWK.all().data() - 1;
        x2 = x1 + n;
    }
};

// The end voltages of a line, gathered so that the products with the transformation
// and conductance terms read them in order: x(c) = v(node(c)), c = 1 .. k (all
// 1-based), in a local array for a fixed count, else in the work space.
template <Int Kc>
struct EndVolts {
    Real local[Kc > 0 ? Kc + 1 : 1];
    Real* x;
    explicit EndVolts(Real* work) : x(Kc > 0 ? local : work) {}
    EndVolts(const EndVolts&) = delete;
    void gather(const Real* v, const Int* node, Int k) {
        for (Int c = 1; c <= conductors<Kc>(k); ++c) x[c] = v[node[c]];
    }
};

// One step of modal line l, whose modes are p + 1 .. p + k, ring slots start at b
// (moved past them), transformation terms ti[j + (c - 1) k] (row j, column c): modal
// end voltages, one step of each mode, and the phase history currents back through
// the transformation, injected at end 1 and at an ordinary line's end 2. far: a
// server end's far voltages, which come from its client (else null).
template <Int Kc>
void modal_line(const ModalViews& v, const EndWork& w, const NodeCols& vnode, const NodeCols& cline, Int l, Int p,
                Int& b, const Real* ti, const Real* far, bool ordinary, Real* end1, Real* end2, PolePos& pos) {
    const Int k = conductors<Kc>(v.ncond[l]);
    const Int* node1 = &v.node1[p + 1] - 1;
    const Int* node2 = &v.node2[p + 1] - 1;
    EndVolts<Kc> x1(w.x1), x2(w.x2);
    x1.gather(vnode.col(v.ss1[l]), node1, k);
    if (far) {
        for (Int c = 1; c <= k; ++c) x2.x[c] = far[c - 1];
    } else {
        x2.gather(vnode.col(v.ss2[l]), node2, k);
    }
    const bool infinite = v.inflen[l], fredep = v.fredep[l] == 1;
    const Real phi = v.bfilt[l];
    const Real* sigma = &v.bsmooth[2 * (l - 1) + 1];  // the first mode's, the others'
    for (Int j = 1; j <= k; ++j) {
        const Int m = p + j;
        Real u1 = 0.0, u2 = 0.0;
        for (Int c = 1; c <= k; ++c) {
            const Real a = ti[j + (c - 1) * k];
            u1 += a * x1.x[c];
            u2 += a * x2.x[c];
        }
        const Int n = v.delay[m], ptr = v.bufptr[m];
        const Int kp = b + ptr, kq = b + (ptr == 1 ? n : ptr - 1);
        if (fredep) {
            fredep_mode(v, m, kp, kq, u1, u2, infinite, pos);
        } else if (infinite) {
            v.ihis1[m] = v.ihis2[m] = 0.0;
        } else {
            bergeron_mode(v, m, kp, kq, u1, u2, phi, sigma[j == 1 ? 0 : 1]);
        }
        v.bufptr[m] = ptr + 1 > n ? 1 : ptr + 1;
        b += n;
    }
    Real* c1 = cline.col(v.ss1[l]);
    Real* c2 = cline.col(v.ss2[l]);
    const Real* ihis1 = &v.ihis1[p + 1] - 1;
    const Real* ihis2 = &v.ihis2[p + 1] - 1;
    for (Int c = 1; c <= k; ++c) {
        Real ih1 = 0.0, ih2 = 0.0;
        const Real* tc = ti + (c - 1) * k;  // column c: tc[j]
        for (Int j = 1; j <= k; ++j) {
            ih1 += tc[j] * ihis1[j];
            ih2 += tc[j] * ihis2[j];
        }
        c1[node1[c]] += ih1;
        if (ordinary) c2[node2[c]] += ih2;
        end1[c] = -ih1;
        end2[c] = -ih2;
    }
    if (!fredep) return;
    for (Int c = 1; c <= k; ++c) {  // kept after the step
        v.lag1[p + c] = ihis1[c];
        v.lag2[p + c] = ihis2[c];
        v.vph1[p + c] = x1.x[c];
        v.vph2[p + c] = x2.x[c];
    }
}

// The modal family, line after line.
void modal_step(const Table& tab, const ModalViews& v, const NodeCols& vnode, const NodeCols& cline) {
    const EndCur endcur;
    const EndWork w;
    Int t = 0, b = 0, server = 0;
    PolePos pos;
    for (Int r = 1; r <= TLINECNT; ++r) {
        const Int kob = tab(r, kKob);
        if (kob == kServer) ++server;
        const Int kind = tab(r, kModel);
        if (kind != kBergeron && kind != kFreDep) continue;
        const Int l = tab(r, kIndex), p = tab(r, kOffset), k = v.ncond[l];
        const Real* ti = &v.ti[t + 1] - 1;
        const Real* far = kob == kServer ? &KOBSVOLT(1, server) : nullptr;
        Real* end1 = &endcur(1, 1, r) - 1;
        Real* end2 = &endcur(1, 2, r) - 1;
        const bool ordinary = kob == kOrdinary;
        switch (k) {
            case 1: modal_line<1>(v, w, vnode, cline, l, p, b, ti, far, ordinary, end1, end2, pos); break;
            case 2: modal_line<2>(v, w, vnode, cline, l, p, b, ti, far, ordinary, end1, end2, pos); break;
            case 3: modal_line<3>(v, w, vnode, cline, l, p, b, ti, far, ordinary, end1, end2, pos); break;
            default: modal_line<0>(v, w, vnode, cline, l, p, b, ti, far, ordinary, end1, end2, pos); break;
        }
        t += k * k;
    }
}

// TLENDCUR(., end, r) += TLIFMAT(., ., r) x the end's voltages: g[i + ld j] is
// TLIFMAT(i, j, r), cur[i] TLENDCUR(i, end, r).
template <Int Kc>
void complete_end(Real* cur, const Real* g, std::int64_t ld, const EndWork& w, const Real* vn, const Int* nodes,
                  Int k) {
    k = conductors<Kc>(k);
    EndVolts<Kc> x(w.x1);
    x.gather(vn, nodes, k);
    for (Int i = 1; i <= k; ++i) {
        Real sum = 0.0;
        for (Int j = 1; j <= k; ++j) sum += g[i + ld * j] * x.x[j];
        cur[i] += sum;
    }
}

// The real parts of the pole terms of rows 1 .. k, taken into the running values
// acc_a[u] and acc_b[u] one term at a time in pole order (subtracted when Minus),
// after xa h0[u] and xb h0[u] when h0 is given: row u's n complex coefficients at
// c + 2n(u - 1) against the states a and b (pairs of reals). Two rows at a time, so
// that four sums are under way at once.
template <bool Minus>
inline void pole_rows(const Real* c, Int n, Int k, const Real* a, const Real* b, const Real* h0, Real xa, Real xb,
                      Real* acc_a, Real* acc_b) {
    auto take = [](Real& s, Real t) {
        if constexpr (Minus)
            s -= t;
        else
            s += t;
    };
    Int u = 1;
    for (; u < k; u += 2, c += 4 * n) {
        const Real* d = c + 2 * n;
        Real sa = acc_a[u], sb = acc_b[u], ta = acc_a[u + 1], tb = acc_b[u + 1];
        if (h0) {
            take(sa, xa * h0[u - 1]);
            take(sb, xb * h0[u - 1]);
            take(ta, xa * h0[u]);
            take(tb, xb * h0[u]);
        }
        for (Int q = 0; q < 2 * n; q += 2) {
            const Real ar = a[q], ai = a[q + 1], br = b[q], bi = b[q + 1];
            take(sa, c[q] * ar - c[q + 1] * ai);
            take(sb, c[q] * br - c[q + 1] * bi);
            take(ta, d[q] * ar - d[q + 1] * ai);
            take(tb, d[q] * br - d[q + 1] * bi);
        }
        acc_a[u] = sa;
        acc_b[u] = sb;
        acc_a[u + 1] = ta;
        acc_b[u + 1] = tb;
    }
    if (u == k) {
        Real sa = acc_a[u], sb = acc_b[u];
        if (h0) {
            take(sa, xa * h0[u - 1]);
            take(sb, xb * h0[u - 1]);
        }
        for (Int q = 0; q < 2 * n; q += 2) {
            take(sa, c[q] * a[q] - c[q + 1] * a[q + 1]);
            take(sb, c[q] * b[q] - c[q + 1] * b[q + 1]);
        }
        acc_a[u] = sa;
        acc_b[u] = sb;
    }
}

// The phase-domain family: the reflected waves into the rings, each group's delayed
// waves through its poles into the incident currents, the characteristic
// admittance's convolution of the end voltages, and the history currents. Complex
// values are pairs of reals and their products written out.
void phase_step(const Table& tab, const PhaseViews& v, const NodeCols& vnode, const NodeCols& cline) {
    const EndCur endcur;
    Int p = 0, server = 0;
    std::int64_t o = 0, ik = 0, ir = 0, is = 0, iy = 0;
    const std::int64_t lc = v.lc, lp = v.lp, lg = v.lg;
    for (Int r = 1; r <= TLINECNT; ++r) {
        const Int kob = tab(r, kKob);
        if (kob == kServer) ++server;
        if (tab(r, kModel) != kFrePhase) continue;
        const Int l = tab(r, kIndex), k = v.ncond[l], len = v.maxd[l] + 1, ng = v.ng[l];
        const Real* v1 = vnode.col(v.ss1[l]);
        const Real* v2 = vnode.col(v.ss2[l]);
        const Real* far = kob == kServer ? &KOBSVOLT(1, server) - 1 : nullptr;
        auto volt1 = [&](Int j) { return v1[v.node1[p + j]]; };
        auto volt2 = [&](Int j) { return far ? far[j] : v2[v.node2[p + j]]; };
        const std::int64_t gl = lc * (l - 1);         // (g or u, l) arrays
        const std::int64_t ml = lc * lc * (l - 1);    // (u, j, l) matrices
        const std::int64_t pl = lp * lc * (l - 1);    // (pole, g or m, l) factors
        Real* ihis1 = v.ihis1 + gl - 1;  // 1-based by conductor
        Real* ihis2 = v.ihis2 + gl - 1;
        Real* prop1 = v.prop1 + gl - 1;
        Real* prop2 = v.prop2 + gl - 1;

        Int ptr = v.bufptr[l] + 1;
        if (ptr > len) ptr = 1;
        v.bufptr[l] = ptr;
        for (Int g = 1; g <= ng; ++g) {
            Int rd = ptr - v.delay[(l - 1) + lg * (g - 1)] + 1;
            if (rd < 1) rd += len;
            v.rdold[gl + g - 1] = v.rdpos[gl + g - 1];
            v.rdpos[gl + g - 1] = rd;
        }
        // Line currents of the previous solution and the reflected waves.
        const Real* gm = v.g + ml;
        for (Int u = 1; u <= k; ++u) {
            Real s1 = 0.0, s2 = 0.0;
            for (Int j = 1; j <= k; ++j) {
                const Real guj = gm[(u - 1) + lc * (j - 1)];
                s1 += guj * volt1(j);
                s2 += guj * volt2(j);
            }
            v.i1[u] = s1 - ihis1[u];
            v.i2[u] = s2 - ihis2[u];
            ihis1[u] = ihis2[u] = 0.0;
        }
        for (Int u = 1; u <= k; ++u) {
            const std::int64_t slot = o + std::int64_t{u - 1} * len + ptr;
            v.wave1[slot] = v.i1[u] + prop1[u];
            v.wave2[slot] = v.i2[u] + prop2[u];
            prop1[u] = prop2[u] = 0.0;
        }
        // Propagation: end 1 receives the waves that left end 2, and end 2 those
        // that left end 1.
        for (Int g = 1; g <= ng; ++g) {
            const Int n = v.nhp[gl + g - 1], rd = v.rdpos[gl + g - 1], old = v.rdold[gl + g - 1];
            const Real phi = v.frac[(l - 1) + lg * (g - 1)];
            const Real* ha = v.ha + 2 * (pl + lp * (g - 1));
            const Real* hb = v.hb + 2 * (pl + lp * (g - 1));
            const Real* hc = v.hc + 2 * (pl + lp * (g - 1));
            for (Int j = 1; j <= k; ++j) {
                const std::int64_t oj = o + std::int64_t{j - 1} * len;
                const Real a1 = v.wave1[oj + rd], b1 = v.wave1[oj + old];
                const Real a2 = v.wave2[oj + rd], b2 = v.wave2[oj + old];
                const Real x1 = a1 + phi * (b1 - a1), x2 = a2 + phi * (b2 - a2);
                const std::int64_t xj = ml + (j - 1) + lc * (g - 1);
                v.x1[xj] = x1;
                v.x2[xj] = x2;
                const Real o1 = v.x1old[xj], o2 = v.x2old[xj];
                Real* s1 = v.hs1 + 2 * is;
                Real* s2 = v.hs2 + 2 * is;
                for (Int q = 0; q < 2 * n; q += 2) {
                    const Real ar = ha[q], ai = ha[q + 1];
                    const Real s1r = s1[q], s1i = s1[q + 1], s2r = s2[q], s2i = s2[q + 1];
                    s2[q] = ar * s2r - ai * s2i + hb[q] * b2 + hc[q] * o2;
                    s2[q + 1] = ar * s2i + ai * s2r + hb[q + 1] * b2 + hc[q + 1] * o2;
                    s1[q] = ar * s1r - ai * s1i + hb[q] * b1 + hc[q] * o1;
                    s1[q + 1] = ar * s1i + ai * s1r + hb[q + 1] * b1 + hc[q + 1] * o1;
                }
                v.x1old[xj] = x1;
                v.x2old[xj] = x2;
                pole_rows<false>(v.hres + 2 * ir, n, k, s2, s1, v.hk0 + ik, x2, x1, prop1, prop2);
                ik += k;
                ir += std::int64_t{k} * n;
                is += n;
            }
        }
        if (v.inflen[l])
            for (Int u = 1; u <= k; ++u) prop1[u] = prop2[u] = 0.0;
        // The characteristic admittance: its states of the end voltages, and the
        // history currents.
        for (Int m = 1; m <= k; ++m) {
            const Int n = v.nyp[gl + m - 1];
            const std::int64_t at = 2 * (pl + lp * (m - 1));
            const Real* ya = v.ya + at;
            Real* y1 = v.ys1 + at;
            Real* y2 = v.ys2 + at;
            const Real e1 = volt1(m), e2 = volt2(m);
            for (Int q = 0; q < 2 * n; q += 2) {
                const Real ar = ya[q], ai = ya[q + 1];
                const Real y1r = y1[q], y1i = y1[q + 1], y2r = y2[q], y2i = y2[q + 1];
                y1[q] = ar * y1r - ai * y1i + e1;
                y1[q + 1] = ar * y1i + ai * y1r;
                y2[q] = ar * y2r - ai * y2i + e2;
                y2[q + 1] = ar * y2i + ai * y2r;
            }
            pole_rows<true>(v.yres + 2 * iy, n, k, y1, y2, nullptr, 0.0, 0.0, ihis1, ihis2);
            iy += std::int64_t{k} * n;
        }
        Real* c1 = cline.col(v.ss1[l]);
        Real* c2 = cline.col(v.ss2[l]);
        for (Int u = 1; u <= k; ++u) {
            ihis1[u] += 2.0 * prop1[u];
            ihis2[u] += 2.0 * prop2[u];
            c1[v.node1[p + u]] += ihis1[u];
            if (kob == kOrdinary) c2[v.node2[p + u]] += ihis2[u];
            endcur(u, 1, r) = -ihis1[u];
            endcur(u, 2, r) = -ihis2[u];
        }
        p += k;
        o += std::int64_t{k} * len;
    }
}

}  // namespace

namespace lines {

namespace {
// A complex pool of which the first `used` entries are read, as pairs of reals.
Real* pairs(FArray<Complex, 1>& a, Int used) { return reinterpret_cast<Real*>(&work_of(a, used)[1]); }
}  // namespace

ModalEnds phase_ends() {
    const Int nl = NTLPHASE, nc = NTLPCOND;
    return {work_of(TLPNCOND, nl), work_of(TLPSS1, nl), work_of(TLPSS2, nl), work_of(TLPNODE1, nc),
            work_of(TLPNODE2, nc)};
}

ModalEnds mfdtd_ends() {
    const Int nl = NTLMFDTD, nc = NTLFCOND;
    return {work_of(TLFNCOND, nl), work_of(TLFSS1, nl), work_of(TLFSS2, nl), work_of(TLFNODE1, nc),
            work_of(TLFNODE2, nc)};
}

ModalEnds modal_ends() {
    const Int nl = NTLMODAL, nm = NTLMODES;
    return {work_of(TLNCOND, nl), work_of(TLSS1, nl), work_of(TLSS2, nl), work_of(TLNODE1, nm), work_of(TLNODE2, nm)};
}

ModalViews modal_views() {
    const Int nl = NTLMODAL, nm = NTLMODES;
    ModalViews v{
        work_of(TLNCOND, nl), work_of(TLSS1, nl),  work_of(TLSS2, nl),  work_of(TLFREDEP, nl),
        work_of(TLINFLEN, nl), work_of(TLBFILT, nl), work_of(TLBSMOOTH, 2 * nl),
        work_of(TLNODE1, nm), work_of(TLNODE2, nm), work_of(TLDELAY, nm), work_of(TLBUFPTR, nm),
        work_of(TLFRAC, nm),  work_of(TLGMODE, nm), work_of(TLIHIS1, nm), work_of(TLIHIS2, nm),
        work_of(TLLAG1, nm),  work_of(TLLAG2, nm),
        Col<Real>(TLBWT.col(1)), Col<Real>(TLBWT.col(2)), Col<Real>(TLAWT.col(1)), Col<Real>(TLAWT.col(2)),
        work_of(TLNATTP, nm), work_of(TLNSURP, nm), work_of(TLATTK0, nm), work_of(TLVPH1, nm), work_of(TLVPH2, nm),
        work_of(TLWAVE1, NTRAVWAVES), work_of(TLWAVE2, NTRAVWAVES), work_of(TLVHIS1, NTRAVWAVES),
        work_of(TLVHIS2, NTRAVWAVES), work_of(TLTI, NTRANSFORMS),
        pairs(TLATTA, NATTPOLES), pairs(TLATTB, NATTPOLES), pairs(TLATTC, NATTPOLES), pairs(TLATTS1, NATTPOLES),
        pairs(TLATTS2, NATTPOLES), pairs(TLZCR, NSURGEPOLES), pairs(TLZCE, NSURGEPOLES), pairs(TLZCS1, NSURGEPOLES),
        pairs(TLZCS2, NSURGEPOLES),
    };
    return v;
}

}  // namespace lines

void TLINE_CSCOPY() {
    const Table tab;
    Real* send = CSC_SEND.all().data() - 1;
    Real* recv = CSC_RECV.all().data() - 1;
    for (Int r = 1; r <= TLINECNT; ++r) {
        if (tab(r, kKob) != kOrdinary) continue;
        const Int s1 = tab(r, kSend1), r1 = tab(r, kRecv1), n1 = tab(r, kRecv1 + 1);
        const Int s2 = tab(r, kSend2), r2 = tab(r, kRecv2), n2 = tab(r, kRecv2 + 1);
        for (Int k = 0; k < n1; ++k) recv[r1 + k] = send[s2 + k];  // end 1 receives what end 2 sends
        for (Int k = 0; k < n2; ++k) recv[r2 + k] = send[s1 + k];
    }
}

void TLINE_STEP() {
    const Table tab;
    KOB_VOLTS_IN();
    TLINE_CSCOPY();
    const NodeCols vnode(VNODE), cline(CLINE);
    const ModalViews v = modal_views();
    clear_line_ends(tab, family_ends(), cline);
    modal_step(tab, v, vnode, cline);
    phase_step(tab, phase_views(), vnode, cline);
    mfdtd_step();
    KOB_CURRENTS_OUT();
    if (TIMEZERO) {
        for (Int s = 1; s <= NSUBSYS; ++s) {
            Col<Real> c = col_of(CLINE, s, NBUS(s)), d = col_of(CLINED, s, NBUS(s));
            for (Int i = 1; i <= NBUS(s); ++i) d[i] = c[i];
        }
    }
}

namespace {

// TLINE_ENDI over the line table. Kept out of line, so that a case without lines
// pays for no frame of this one at each step.
[[gnu::noinline]] void complete_line_ends() {
    const Table tab;
    const NodeCols vnode(VNODE);
    const FamilyEnds v = family_ends();
    const EndCur endcur;
    const EndWork w;
    const Real* g = TLIFMAT.all().data();
    const std::int64_t ld = TLIFMAT.extent(1);
    Int client = 0;
    for (Int r = 1; r <= TLINECNT; ++r) {
        const Int kob = tab(r, kKob);
        if (kob == kClient) ++client;
        Ends e;
        if (kob == kClient) {
            e = {KOBCSS(client), 0, tab(r, kCount), &KOBCNODE(1, client) - 1, nullptr};
        } else if (!ends_of(tab, v, r, e)) {
            continue;
        }
        const Real* gr = g + ld * ld * (r - 1) - ld - 1;
        auto complete = [&](Int end, Int ss, const Int* nodes) {
            Real* cur = &endcur(1, end, r) - 1;
            const Real* vn = vnode.col(ss);
            switch (e.k) {
                case 1: complete_end<1>(cur, gr, ld, w, vn, nodes, e.k); break;
                case 2: complete_end<2>(cur, gr, ld, w, vn, nodes, e.k); break;
                case 3: complete_end<3>(cur, gr, ld, w, vn, nodes, e.k); break;
                default: complete_end<0>(cur, gr, ld, w, vn, nodes, e.k); break;
            }
        };
        complete(1, e.ss1, e.node1);
        if (kob == kOrdinary) complete(2, e.ss2, e.node2);
    }
}

}  // namespace

void TLINE_ENDI() {
    if (TLINECNT > 0) complete_line_ends();
}

Int TLBLKOFF(const Int& N, const Int& BASE, const Int& J, const Int& I) {
    Int off = BASE;
    for (Int i = 1; i <= N; ++i)
        for (Int j = 1; j <= N; ++j) {
            if (i == I && j == J) return off;
            off += TLTERMCNT(BASE + (i - 1) * N + j);
        }
    return off;
}

}  // namespace kesta
