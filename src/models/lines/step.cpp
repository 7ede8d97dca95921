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
#include "models/lines/lines.hpp"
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

inline bool ends_of(const Table& tab, const ModalEnds& v, Int r, Ends& e) {
    const Int i = tab(r, kIndex), q = tab(r, kOffset);
    switch (tab(r, kModel)) {
        case kBergeron:
        case kFreDep:
            e = {v.ss1[i], v.ss2[i], v.ncond[i], &v.node1[q + 1] - 1, &v.node2[q + 1] - 1};
            return true;
        default: return false;
    }
}

// Zeroes CLINE at the ends of every line, KOB client ends included (nothing else
// injects into it).
void clear_line_ends(const Table& tab, const ModalEnds& v, const NodeCols& cline) {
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

// The modal family: modal end voltages, one step of each mode, and the phase
// history currents back through the line's transformation.
void modal_step(const Table& tab, const ModalViews& v, const NodeCols& vnode, const NodeCols& cline) {
    const EndCur endcur;
    Int t = 0, b = 0, server = 0;
    for (Int r = 1; r <= TLINECNT; ++r) {
        const Int kob = tab(r, kKob);
        if (kob == kServer) ++server;
        const Int kind = tab(r, kModel);
        if (kind != kBergeron && kind != kFreDep) continue;
        const Int l = tab(r, kIndex), p = tab(r, kOffset), k = v.ncond[l];
        const Real* v1 = vnode.col(v.ss1[l]);
        const Real* v2 = vnode.col(v.ss2[l]);
        // A server end's far voltages come from its client.
        const Real* far = kob == kServer ? &KOBSVOLT(1, server) - 1 : nullptr;
        const bool infinite = v.inflen[l];
        for (Int j = 1; j <= k; ++j) {
            const Int m = p + j;
            Real u1 = 0.0, u2 = 0.0;
            for (Int c = 1; c <= k; ++c) u1 += v.ti[t + j + (c - 1) * k] * v1[v.node1[p + c]];
            if (far) {
                for (Int c = 1; c <= k; ++c) u2 += v.ti[t + j + (c - 1) * k] * far[c];
            } else {
                for (Int c = 1; c <= k; ++c) u2 += v.ti[t + j + (c - 1) * k] * v2[v.node2[p + c]];
            }
            const Int n = v.delay[m], ptr = v.bufptr[m];
            const Int kp = b + ptr, kq = b + (ptr == 1 ? n : ptr - 1);
            if (infinite) {
                v.ihis1[m] = v.ihis2[m] = 0.0;
            } else {
                bergeron_mode(v, l, j, m, kp, kq, u1, u2);
            }
            v.bufptr[m] = ptr + 1 > n ? 1 : ptr + 1;
            b += n;
        }
        Real* c1 = cline.col(v.ss1[l]);
        Real* c2 = cline.col(v.ss2[l]);
        for (Int c = 1; c <= k; ++c) {
            Real ih1 = 0.0, ih2 = 0.0;
            for (Int j = 1; j <= k; ++j) {
                const Real tc = v.ti[t + (c - 1) * k + j];
                ih1 += tc * v.ihis1[p + j];
                ih2 += tc * v.ihis2[p + j];
            }
            c1[v.node1[p + c]] += ih1;
            if (kob == kOrdinary) c2[v.node2[p + c]] += ih2;
            endcur(c, 1, r) = -ih1;
            endcur(c, 2, r) = -ih2;
        }
        t += k * k;
    }
}

}  // namespace

namespace lines {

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
        work_of(TLWAVE1, NTRAVWAVES), work_of(TLWAVE2, NTRAVWAVES), work_of(TLTI, NTRANSFORMS),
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
    clear_line_ends(tab, modal_ends(), cline);
    modal_step(tab, v, vnode, cline);
    KOB_CURRENTS_OUT();
    if (TIMEZERO) {
        for (Int s = 1; s <= NSUBSYS; ++s) {
            Col<Real> c = col_of(CLINE, s, NBUS(s)), d = col_of(CLINED, s, NBUS(s));
            for (Int i = 1; i <= NBUS(s); ++i) d[i] = c[i];
        }
    }
}

void TLINE_ENDI() {
    const Table tab;
    const NodeCols vnode(VNODE);
    const ModalEnds v = modal_ends();
    const EndCur endcur;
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
        const Real* gr = g + ld * ld * (r - 1);
        // TLENDCUR(., end, r) += TLIFMAT(., ., r) x the end's voltages.
        auto complete = [&](Int end, Int ss, const Int* nodes) {
            const Real* vn = vnode.col(ss);
            for (Int k = 1; k <= e.k; ++k) {
                Real sum = 0.0;
                for (Int l = 1; l <= e.k; ++l) sum += gr[(k - 1) + ld * (l - 1)] * vn[nodes[l]];
                endcur(k, end, r) += sum;
            }
        };
        complete(1, e.ss1, e.node1);
        if (kob == kOrdinary) complete(2, e.ss2, e.node2);
    }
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
