// Winding algebra of the transformer table (see windings.hpp).
//
// GM convention: a mutual entry (a, b) holds the conductance joining a and b, a
// self entry the conductance to ground. The windings' nodal admittance
// i_k = sum_j Y(k, j) (v(P_j) - v(N_j)), injected +i_k at P_k and -i_k at N_k, is
// written term by term in that convention: Y(k, j) at row P_k, column P_j with
// the sign -, column N_j with +, and the opposite at row N_k; a ground column goes
// to the row's own diagonal, a column equal to the row's node is left out.
#include "models/transformers/windings.hpp"

#include <cmath>
#include <string>

#include "network/branchset.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// out = x y over the leading n x n blocks.
void multiply(FArray<Real, 2>& out, const FArray<Real, 2>& x, const FArray<Real, 2>& y, Int n) {
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) {
            Real v = 0.0;
            for (Int l = 1; l <= n; ++l) v += x(i, l) * y(l, j);
            out(i, j) = v;
        }
}

// out = I - x over the leading n x n block.
void identity_minus(FArray<Real, 2>& out, const FArray<Real, 2>& x, Int n) {
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) out(i, j) = (i == j ? 1.0 : 0.0) - x(i, j);
}

}  // namespace

void SetupChecks::require(bool ok, std::string_view text) {
    if (ok) return;
    failed_ = true;
    if (first_) {
        COMPWARN(COMPINST, COMPMOD, 1, text);
        ABORTRUN(name_, 0);
    }
    COMPMSG(COMPINST, COMPMOD, 2, 1, text);
}

void SetupChecks::finish() const {
    if (failed_) ABORTRUN(name_, 0);
}

std::string not_in_table(Int ntrf) {
    return "Transformer number " + std::to_string(ntrf) + " is not in the table of " + std::to_string(NTRFTOT) +
           " transformers read";
}

void SetupChecks::windings(Int ntrf, Int n) {
    if (ntrf < 1 || ntrf > NTRFTOT) {
        require(false, not_in_table(ntrf));
        return;
    }
    require(TRNWDG(ntrf) == n, "Transformer " + std::to_string(ntrf) + " has " + std::to_string(TRNWDG(ntrf)) +
                                   " windings in the table, not the " + std::to_string(n) + " of " +
                                   std::string(name_.trimmed()));
    require(n <= static_cast<Int>(TRINMAT.extent(2)), "Transformer " + std::to_string(ntrf) + ": " +
                                                          std::to_string(n) + " windings exceed WINDINGS = " +
                                                          std::to_string(TRINMAT.extent(2)));
}

void SetupChecks::positive(std::initializer_list<Real> vs, std::string_view text) {
    bool ok = true;
    for (const Real v : vs) ok = ok && v >= 1e-32;
    require(ok, text);
}

bool admittance_of_inverse_form(Int n, Real tiny) {
    // With M = I + R A: Y = A M^-1 = A (I - M^-1 R A).
    multiply(TRWKP, TRWKR, TRWKZ, n);
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) TRWKC(i, j) = TRWKP(i, j) + (i == j ? 1.0 : 0.0);
    if (!invert_on_diagonal(TRWKC, n, tiny)) return false;
    multiply(TRWKY, TRWKC, TRWKP, n);
    identity_minus(TRWKP, TRWKY, n);
    multiply(TRWKY, TRWKZ, TRWKP, n);
    return true;
}

bool invert_on_diagonal(FArray<Real, 2>& X, Int n, Real tiny) {
    for (Int p = 1; p <= n; ++p) {
        if (!(std::fabs(X(p, p)) >= tiny)) return false;
        const Real d = -1.0 / X(p, p);
        X(p, p) = d;
        for (Int j = 1; j <= n; ++j) {
            if (j == p) continue;
            const Real xpj = X(p, j);
            for (Int i = 1; i <= n; ++i)
                if (i != p) X(i, j) += d * X(i, p) * xpj;
        }
        for (Int j = 1; j <= n; ++j) {
            if (j == p) continue;
            X(p, j) *= -d;
            X(j, p) *= -d;
        }
    }
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) X(i, j) = -X(i, j);
    return true;
}

void store_winding_matrices(Int t, Int n, const FArray<Real, 2>& y, const FArray<Real, 2>& r) {
    const Int w = static_cast<Int>(TRWMAT1.extent(1));
    for (Int j = 1; j <= w; ++j) {
        for (Int i = 1; i <= w; ++i) {
            Real yv = 0.0, h = 0.0;
            if (i <= n && j <= n) {
                Real yr = 0.0;
                for (Int l = 1; l <= n; ++l) yr += y(i, l) * r(l, j);
                yv = y(i, j);
                h = (i == j ? 1.0 : 0.0) - 2.0 * yr;
            }
            TRWMAT1(i, j, t) = h;
            TRWMAT2(i, j, t) = yv;
        }
    }
}

void stamp_winding_admittance(Int t, const FArray<Real, 2>& dy) {
    const Int ss = std::abs(TRSS(t));
    const Int n = TRNWDG(t);
    for (Int k = 1; k <= n; ++k) {
        const Int pk = TRNODEP(k, t), nk = TRNODEN(k, t);
        if (pk == 0 && nk == 0) continue;
        // Self term: the conductance Y(k, k) across the winding.
        add_conductance(ss, pk, nk, dy(k, k));
        // Couplings: i_k = Y(k, j) (v(P_j) - v(N_j)) enters at P_k and leaves at N_k.
        for (Int j = 1; j <= n; ++j) {
            if (j == k) continue;
            const Int pj = TRNODEP(j, t), nj = TRNODEN(j, t);
            const Real y = dy(k, j);
            if (pk != 0) {
                add_conductance_entry(ss, pk, pj, -y);
                add_conductance_entry(ss, pk, nj, y);
            }
            if (nk != 0) {
                add_conductance_entry(ss, nk, pj, y);
                add_conductance_entry(ss, nk, nj, -y);
            }
        }
    }
}

BhOutcome clean_bh_curve(Int t) {
    auto H = [t](Int i) -> Real& { return TRBHH(i, t); };
    auto B = [t](Int i) -> Real& { return TRBHB(i, t); };
    Int v = 1;
    while (v <= 10 && !(H(v) > 0.0)) ++v;
    if (v > 10) {
        TRSATON(t) = 0;
        return BhOutcome::NoData;
    }
    if (v > 1) {
        for (Int i = v; i <= 10; ++i) {
            H(i - v + 1) = H(i);
            B(i - v + 1) = B(i);
        }
        H(12 - v) = B(12 - v) = 0.0;
    }
    // A first point without flux gives no slope to start from.
    if (!(B(1) > 1e-20)) {
        TRSATON(t) = 0;
        return BhOutcome::NoData;
    }
    Int m = 11 - v;
    Real slope = B(1) / H(1);
    bool rising = false;
    Int i = 2;
    while (i <= m) {
        if (B(i) <= 1e-20) break;
        const Real dh = H(i) - H(i - 1);
        const Real s = dh > 1e-20 ? (B(i) - B(i - 1)) / dh : slope;
        if (s > 0.999999 * slope) {
            for (Int k = i; k < m; ++k) {
                H(k) = H(k + 1);
                B(k) = B(k + 1);
            }
            H(m) = B(m) = 0.0;
            --m;
            if (s > 1.000001 * slope) rising = true;
            continue;
        }
        slope = s;
        ++i;
    }
    TRMU(t) = B(1) / H(1);
    return rising ? BhOutcome::PointsRemoved : BhOutcome::Clean;
}

std::string core_data_fault(Int t) {
    struct Counts {
        Int n, m;
    };
    constexpr Counts kCounts[6] = {{6, 15}, {6, 17}, {6, 19}, {2, 5}, {3, 7}, {4, 9}};
    const std::string who = "Transformer " + std::to_string(t) + ": ";
    const auto num = [](Real x) {
        FreeRecord r;
        r << x;
        const std::string& s = r.str();
        return s.substr(s.find_first_not_of(' '));
    };
    const Int ct = TRCORETYPE(t);
    if (ct < 0 || ct > 5) return who + "core type " + std::to_string(ct) + " is not one of 0 to 5";
    const Counts c = kCounts[ct];
    if (TRNWDG(t) != c.n || TRNBRANCH(t) != c.m)
        return who + "core type " + std::to_string(ct) + " has " + std::to_string(c.n) + " windings and " +
               std::to_string(c.m) + " magnetic branches, not " + std::to_string(TRNWDG(t)) + " and " +
               std::to_string(TRNBRANCH(t));
    for (Int k = 1; k <= c.n; ++k)
        if (!(TRWTURNS(k, t) > 0.0))
            return who + "turns of winding " + std::to_string(k) + " must be above 0, not " + num(TRWTURNS(k, t));
    struct Value {
        const char* name;
        Real v;
    };
    const Value values[] = {{"permeability", TRMU(t)},         {"wound-limb area", TRLIMBAREA(t)},
                            {"wound-limb length", TRLIMBLEN(t)}, {"yoke area", TRYOKEAREA(t)},
                            {"yoke length", TRYOKELEN(t)},       {"outer-limb area", TROUTAREA(t)},
                            {"outer-limb length", TROUTLEN(t)}};
    const int used = ct == 2 ? 7 : 5;
    for (int i = 0; i < used; ++i)
        if (!(values[i].v > 0.0)) return who + values[i].name + " must be above 0, not " + num(values[i].v);
    return {};
}

}  // namespace kesta
