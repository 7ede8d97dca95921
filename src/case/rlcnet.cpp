// The case's R-L-C multi-port component (RLCNET).
//
// N ports joined by resistors, inductors (with mutual couplings) and capacitors, read
// from a file of rows (from-port label, to-port label, R ohm, L H, C F). Trapezoidal
// companions: a resistor 1/R, a capacitor 2C/dt with history IC(t) = -IC(t-dt) -
// 2 GC v(t-dt), the inductors dt/2 A L^-1 A' (A the port-pair incidence, L the pair
// inductance matrix) with history IL(t) = IL(t-dt) + 2 GL v(t-dt). The port current
// into the component is G v + IL + IC, G = GR + GL + GC.
//
// Set-up: G goes into GM once (KESTA_ADD_GM); the ports become Norton nodes. Every
// step the histories are advanced from the last solution and injected as -(IL + IC).
// A port on ground is neither read nor fed.
//
// Storage: RTCF N(N+1) + 1000: GL then GC, each its lower triangle packed by rows;
// STORF 2N + 1000: IL(1..N), IC(1..N). The spare slots are unused.
#include "case/rlcnet.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "case/rlchistory.hpp"
#include "models/contract.hpp"
#include "models/elements/addgm.hpp"
#include "network/network.hpp"
#include "run/blocks.hpp"
#include "run/checks.hpp"
#include "run/records.hpp"

namespace kesta::thecase {

namespace {

constexpr Int kSpare = 1000;
constexpr int kCols = 5;
enum Col { kFrom = 1, kTo = 2, kR = 3, kL = 4, kC = 5 };

// (i, j) of a column-major matrix with ld rows, 1-based.
inline Real& at(Real* m, Int ld, Int i, Int j) { return m[(j - 1) * ld + (i - 1)]; }
inline Real at(const Real* m, Int ld, Int i, Int j) { return m[(j - 1) * ld + (i - 1)]; }

[[noreturn]] void stop(const std::string& line) { model_error("RLCNET", {line}, 0); }

// The row's port labels, both ascending; rows with a label of 0 are the caller's.
Int port(const Real* T, Int nrows, Int r, Col c) { return static_cast<Int>(at(T, nrows, r, c)); }

// GR or GC: entry (a, b) of each row with a port and a value is -g (assigned: the last
// row of a pair counts); an element to ground (a port 0, or both ports equal) stands on
// its port's diagonal before the diagonal takes minus the row sum. g(v) is the
// element's conductance from the row's value.
template <class Conductance>
void nodal_from_rows(Int n, Int nrows, const Real* T, Col col, Conductance conductance, Real* G) {
    std::fill(G, G + n * n, 0.0);
    for (Int r = 1; r <= nrows; ++r) {
        Int a = port(T, nrows, r, kFrom), b = port(T, nrows, r, kTo);
        const Real v = at(T, nrows, r, col);
        if (b == 0 || v == 0.0) continue;
        if (a == 0) a = b;
        const Real g = conductance(v);
        at(G, n, a, b) = -g;
        at(G, n, b, a) = -g;
    }
    for (Int i = 1; i <= n; ++i) {
        Real sum = 0.0;
        for (Int j = 1; j <= n; ++j) sum += at(G, n, i, j);
        at(G, n, i, i) = -sum;
    }
}

// Port pair (a, b), a < b, numbered (1,2), (1,3) .. (N-1,N) from 1.
inline Int pair_index(Int n, Int a, Int b) { return (a - 1) * n + b - a * (a + 1) / 2; }

}  // namespace

void KESTA_ADD_GM(const Int& NPACK, const Int& N, const Int& SS, const Int* NODES, const Real* GPACK) {
    add_packed_gm(NPACK, N, SS, NODES, GPACK, "DIMENSION MISMATCH");
}

void RLC_SORT(const Int* TABLE, const Int& KEYCOL, const Int& NROWS, const Int& NCOLS, Int* OUT) {
    const Int nr = NROWS;
    std::vector<Int> perm(static_cast<std::size_t>(std::max<Int>(nr, 0)));
    for (Int i = 0; i < nr; ++i) perm[i] = i;
    const Int* key = TABLE + (KEYCOL - 1) * nr;
    for (Int d = 0; d + 1 < nr; ++d) {
        Int a = d;
        for (Int k = d + 1; k < nr; ++k)
            if (key[perm[k]] < key[perm[a]]) a = k;
        std::swap(perm[a], perm[d]);
    }
    for (Int c = 0; c < NCOLS; ++c)
        for (Int i = 0; i < nr; ++i) OUT[c * nr + i] = TABLE[c * nr + perm[i]];
}

void RLC_GR(const Int& N, const Int& NROWS, const Real* T, Real* GR) {
    nodal_from_rows(N, NROWS, T, kR, [](Real r) { return 1.0 / r; }, GR);
}

void RLC_GC(const Int& N, const Int& NROWS, const Real* T, Real* GC) {
    // 2C/dt as written: (2/dt)C would differ in its last bits.
    nodal_from_rows(N, NROWS, T, kC, [](Real c) { return 2.0 * c / DELT; }, GC);
}

void RLC_GL(const Int& N, const Int& NROWS, const Real* T, Real* GL) {
    const Int n = N, nb = n * (n - 1) / 2;
    std::vector<Int> list;  // pair indices in file order
    // The entries of the branch inductance matrix in file order (of two for one
    // place, the later counts). Only pairs that hold an inductor get any, so the
    // matrix is formed over those pairs, not over all N(N-1)/2 of them.
    struct Entry {
        Int p, q;
        Real l;
    };
    std::vector<Entry> lb;
    Int k = 2;
    for (Int r = 1; r <= NROWS; ++r) {
        const Int a = port(T, NROWS, r, kFrom), b = port(T, NROWS, r, kTo);
        const Real l = at(T, NROWS, r, kL);
        if (a == 0 && b == 0) {
            // A mutual row couples the latest inductor with the one k places back.
            const Int back = static_cast<Int>(list.size()) - k;
            if (back < 0) {
                if (l != 0.0) stop("R-L-C data: no inductor pair for row " + std::to_string(r));
                continue;
            }
            const Int q1 = list.back(), q2 = list[static_cast<std::size_t>(back)];
            lb.push_back({q1, q2, l});
            lb.push_back({q2, q1, l});
            ++k;
        } else if (l != 0.0) {
            if (a == 0) stop("R-L-C data: inductor to ground in row " + std::to_string(r));
            const Int p = a == b ? 0 : pair_index(n, a, b);
            if (p == 0 || std::find(list.begin(), list.end(), p) != list.end())
                stop("R-L-C data: no inductor pair for row " + std::to_string(r));
            list.push_back(p);
            lb.push_back({p, p, l});
            k = 2;
        }
    }
    std::fill(GL, GL + n * n, 0.0);
    const Int m = static_cast<Int>(list.size());
    if (m == 0) return;
    // The pairs that hold an inductor, in pair order.
    std::vector<Int> kept(list);
    std::sort(kept.begin(), kept.end());
    const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    std::vector<Real> lr(mm, 0.0), gam(mm);
    auto place = [&](Int p) {
        return static_cast<Int>(std::lower_bound(kept.begin(), kept.end(), p) - kept.begin()) + 1;
    };
    for (const Entry& e : lb) at(lr.data(), m, place(e.p), place(e.q)) = e.l;
    RLC_INV(lr.data(), gam.data(), m);
    // Ends of each pair, then GL = A (dt/2 Gamma) A' with A(a,p) = -1, A(b,p) = +1,
    // formed as written: first AG = A (dt/2 Gamma), then AG A', each sum in pair order
    // (a single sum over both pairs would differ in the last bits).
    std::vector<Int> from(static_cast<std::size_t>(nb + 1)), to(static_cast<std::size_t>(nb + 1));
    for (Int a = 1; a < n; ++a)
        for (Int b = a + 1; b <= n; ++b) from[pair_index(n, a, b)] = a, to[pair_index(n, a, b)] = b;
    const Real half = 0.5 * DELT;
    std::vector<Real> ag(static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0.0);  // n x m
    for (Int q = 1; q <= m; ++q)
        for (Int p = 1; p <= m; ++p) {
            const Real g = half * at(gam.data(), m, p, q);
            at(ag.data(), n, from[kept[p - 1]], q) -= g;
            at(ag.data(), n, to[kept[p - 1]], q) += g;
        }
    for (Int q = 1; q <= m; ++q) {
        const Int aq = from[kept[q - 1]], bq = to[kept[q - 1]];
        for (Int x = 1; x <= n; ++x) {
            at(GL, n, x, aq) -= at(ag.data(), n, x, q);
            at(GL, n, x, bq) += at(ag.data(), n, x, q);
        }
    }
}

void RLC_INV(Real* A, Real* AINV, const Int& n) {
    Real largest = 0.0;
    for (Int i = 1; i <= n; ++i) largest = std::max(largest, std::abs(at(A, n, i, i)));
    const Real tiny = 1e-12 * largest;
    for (Int kk = 1; kk <= n; ++kk) {
        const Real piv = at(A, n, kk, kk);
        if (!(std::abs(piv) >= tiny) || piv == 0.0) stop("R-L-C data: singular inductance matrix");
        for (Int i = kk + 1; i <= n; ++i) {
            const Real f = at(A, n, i, kk) / piv;
            at(A, n, i, kk) = f;  // the unit lower triangle, below the diagonal
            for (Int j = kk + 1; j <= n; ++j) at(A, n, i, j) -= f * at(A, n, kk, j);
        }
    }
    for (Int c = 1; c <= n; ++c) {
        Real* x = AINV + (c - 1) * n;
        for (Int i = 1; i <= n; ++i) {
            Real s = i == c ? 1.0 : 0.0;
            for (Int j = 1; j < i; ++j) s -= at(A, n, i, j) * x[j - 1];
            x[i - 1] = s;
        }
        for (Int i = n; i >= 1; --i) {
            Real s = x[i - 1];
            for (Int j = i + 1; j <= n; ++j) s -= at(A, n, i, j) * x[j - 1];
            x[i - 1] = s / at(A, n, i, i);
        }
    }
}

namespace {

// Reads the NROWS rows of the file into T (NROWS x 5) and renumbers their ports.
void read_rows(Int n, const std::string& name, Int nrows, std::vector<Real>& T) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::ifstream in(path, std::ios::binary);
    if (!in) stop("R-L-C data file cannot be opened: " + name);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TextLines lines(text);
    ListRead rd(lines);
    // The rows as read, one after another: the buffer grows with the file, so a
    // count past its rows ends at the short file, not in a table of that count.
    std::vector<Real> read;
    const std::string short_file = "R-L-C data file has fewer than " + std::to_string(nrows) + " rows";
    for (Int r = 1; r <= nrows; ++r) {
        if (r > 1) rd.restart();
        Real v[kCols] = {};
        for (Real& x : v) rd >> x;
        if (!rd.ok()) stop(short_file);
        for (int c = 0; c < 2; ++c)
            if (!(v[c] >= 0.0 && v[c] < 2147483648.0))
                stop("R-L-C data: port label out of range in row " + std::to_string(r));
        read.insert(read.end(), v, v + kCols);
    }
    T.assign(read.size(), 0.0);
    for (Int r = 1; r <= nrows; ++r)
        for (int c = 0; c < kCols; ++c)
            at(T.data(), nrows, r, c + 1) = read[static_cast<std::size_t>(r - 1) * kCols + c];
    // Dense renumbering of the labels: (label, position, new number), sorted by label.
    const Int m = 2 * nrows;
    std::vector<Int> tab(static_cast<std::size_t>(3 * m), 0), sorted(tab.size());
    for (Int r = 1; r <= nrows; ++r) {
        tab[2 * r - 2] = static_cast<Int>(at(T.data(), nrows, r, kFrom));
        tab[2 * r - 1] = static_cast<Int>(at(T.data(), nrows, r, kTo));
        tab[m + 2 * r - 2] = 2 * r - 1;
        tab[m + 2 * r - 1] = 2 * r;
    }
    RLC_SORT(tab.data(), 1, m, 3, sorted.data());
    for (Int i = 0; i < m; ++i) {
        const Int lab = sorted[i];
        Int& num = sorted[2 * m + i];
        if (lab == 0) num = 0;
        else if (i == 0 || sorted[i - 1] == 0) num = 1;
        else if (lab == sorted[i - 1]) num = sorted[2 * m + i - 1];
        else num = sorted[2 * m + i - 1] + 1;
    }
    RLC_SORT(sorted.data(), 2, m, 3, tab.data());
    for (Int r = 1; r <= nrows; ++r) {
        Int a = tab[2 * m + 2 * r - 2], b = tab[2 * m + 2 * r - 1];
        if (a > b) std::swap(a, b);
        if (b > n) stop("R-L-C data: port label out of range in row " + std::to_string(r));
        at(T.data(), nrows, r, kFrom) = a;
        at(T.data(), nrows, r, kTo) = b;
    }
}

// The starts of the constants (RTCF) and histories (STORF) come by value, so that a
// step need not build its blocks in memory for the set-up it skips.
void set_up(Int n, const std::string& name, Int nrows, const Int* nodes, Int ss, Int rtcf, Int storf) {
    // The ports come from the page's node map and subsystem list: each must be a node
    // of the subsystem that the component's conductances go into.
    check_nodes("RLCNET", ss, std::span<const Int>(nodes, static_cast<std::size_t>(n)));
    std::vector<Real> T;
    read_rows(n, name, nrows, T);
    const std::size_t nn = static_cast<std::size_t>(n * n);
    std::vector<Real> gr(nn), gl(nn), gc(nn);
    RLC_GR(n, nrows, T.data(), gr.data());
    RLC_GL(n, nrows, T.data(), gl.data());
    RLC_GC(n, nrows, T.data(), gc.data());
    const Int np = n * (n + 1) / 2;
    std::vector<Real> g(static_cast<std::size_t>(np));
    for (Int i = 1; i <= n; ++i)
        for (Int j = 1; j <= i; ++j) {
            const Int p = packed_index(i, j);
            RTCF(rtcf + p - 1) = at(gl.data(), n, i, j);
            RTCF(rtcf + np + p - 1) = at(gc.data(), n, i, j);
            g[p - 1] = at(gr.data(), n, i, j) + at(gl.data(), n, i, j) + at(gc.data(), n, i, j);
        }
    KESTA_ADD_GM(np, n, ss, nodes, g.data());
    for (Int i = 0; i < 2 * n; ++i) STORF(storf + i) = 0.0;
    for (Int i = 0; i < n; ++i) norton_node(nodes[i], ss);
}

// Ports whose voltages a step gathers on the stack before the rows; a larger
// component reads them where they are, row by row.
constexpr Int kGatheredPorts = 64;

// One step's history update and injection, straight from the packed constants g
// (GL, then GC) and the histories h (IL, then IC).
template <class Ports>
void advance_ports(const Ports n, const Int* nodes, Int ss, const Real* g, Real* h) {
    const SubsystemColumn<Real> vnode(VNODE, ss);
    auto port_v = [&](Int j) { return nodes[j] == 0 ? 0.0 : vnode[nodes[j]]; };
    if (n <= kGatheredPorts) {
        std::array<Real, kGatheredPorts> v;
        for (Int j = 0; j < n; ++j) v[static_cast<std::size_t>(j)] = port_v(j);
        rlc_histories(n, g, h, [&](Int j) { return v[static_cast<std::size_t>(j)]; });
    } else {
        rlc_histories(n, g, h, port_v);
    }
    const SubsystemColumn<Real> cnorton(CNORTON, ss);
    for (Int i = 0; i < n; ++i) norton_current(cnorton, nodes[i], -(h[i] + h[n + i]));
}

// The step for n ports: compiled for n when n is at most kUnrolledPorts.
template <Int K = 1>
void advance(Int n, const Int* nodes, Int ss, const Real* g, Real* h) {
    if constexpr (K > kUnrolledPorts) {
        advance_ports(n, nodes, ss, g, h);
    } else if (n == K) {
        advance_ports(std::integral_constant<Int, K>{}, nodes, ss, g, h);
    } else {
        advance<K + 1>(n, nodes, ss, g, h);
    }
}

}  // namespace

void RLCNET(const Int& N, const char* FNAME, const Int& NROWS, const Int* NODES, const Int& SS, int FNAME_LEN) {
    // The counts in 64 bits: blocks of a port count past the Int range are held at
    // its top, which no table holds.
    const std::int64_t n = N;
    const Int histories = slot_count(2 * n), constants = slot_count(n * (n + 1));
    const Blocks b =
        take_blocks(Footprint{.STORF = slot_count(2 * n + kSpare), .RTCF = slot_count(n * (n + 1) + kSpare)});
    // A block past the end of its family is recorded and left alone (the storage
    // check stops the run after the pass), at the set-up too, whose work grows with it.
    const Real* const g = block_words(RTCF, b.RTCF, constants);
    Real* const h = g ? block_words(STORF, b.STORF, histories) : nullptr;
    if (set_up_phase()) {
        if (N < 0) stop("R-L-C component: the number of ports must not be negative: " + std::to_string(N));
        if (NROWS < 0) stop("R-L-C component: the number of rows must not be negative: " + std::to_string(NROWS));
        if (h) set_up(N, std::string(char_arg(FNAME, FNAME_LEN)), NROWS, NODES, SS, b.RTCF, b.STORF);
        return;  // the histories are 0: nothing to inject
    }
    if (h) advance(N, NODES, SS, g, h);
}

}  // namespace kesta::thecase
