// TRANSFORMERS: section reader. Each transformer is a header record N, TYPE, GEN
// and one record per winding (four core records more for a magnetic circuit):
//   N = 888          a repetition of the previous transformer on new nodes;
//   TYPE = 1         magnetic circuit, |N| windings: nodes, turns, leakage permeance;
//   N < 0, TYPE = 0  -N windings, row k of Gamma (1/H);
//   N < 0, TYPE = -1 -N windings, row k as (R, Gamma) pairs;
//   otherwise        N windings, row k as (R, L) pairs (ohm, H).
// GEN != 0 gives placeholder rows (nodes only). The trapezoidal rule at DELT gives
// Y = (R + 2L/DELT)^-1 = A (I + R A)^-1 with A = (DELT/2) Gamma, and H = I - 2 Y R;
// Y is stamped into GM of the transformer's subsystem at the winding terminals.
// TRSS is negative when Y was formed without inverting R + 2L/DELT. A record's
// first node is TRNODEP: v(k) = V(TRNODEP) - V(TRNODEN), i(k) flowing from it.
// Takes no storage-family words; the working matrices TRWKZ, TRWKY, TRWKR, TRWKP,
// TRWKC and TRWKV keep the last transformer for a repetition.
#include <cmath>
#include <limits>
#include <string>

#include "input/linereader.hpp"
#include "input/mapreader.hpp"
#include "input/units.hpp"
#include "models/transformers/transformers.hpp"
#include "models/transformers/windings.hpp"
#include "network/gmstore.hpp"
#include "network/network.hpp"
#include "run/checks.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

enum class Form { Coupled, Inverse, InversePairs, Magnetic };

constexpr Real kTinyPivot = 1e-20;

[[noreturn]] void stop() { ABORTRUN(Text12("DSMINT"), 1); }

void message(Int number, Int i1 = 0, Int i2 = 0) {
    OUTMSG_TEXT(number, i1, i2, 0, 0.0, 0.0, LASTLINE().view());
}
[[noreturn]] void bad_line(Int s) {
    message(24, s);
    message(4);
    stop();
}
[[noreturn]] void refuse(const std::string& text) {
    COMPMSG(0, 0, 2, 1, text);
    stop();
}
[[noreturn]] void different_subsystems(Int sa, Int sb) {
    (FreeRecord() << "Xfmr Nodes are in different SS:" << sa << ":" << sb).write();
    stop();
}

// One free-form record of the current unit; s is the subsystem message 24 names.
template <class F>
void read_record(Int s, F&& items) {
    UnitSource src(CURUNIT);
    ListRead rd(src);
    items(rd);
    if (rd.ok()) return;
    if (rd.status() == ReadStatus::EndOfFile && !src.failed()) {
        message(4);
        stop();
    }
    bad_line(s);
}

// The next data line of the transformer being read; the section must go on.
void next_line() {
    RDCMNT();
    if (SECTION == "TRANSFORMERS:") return;
    (FreeRecord() << " Abrupt end of data in trafo section ").write();
    stop();
}

// The next transformer number, with its windings, nodes and subsystem cleared.
Int take_number() {
    const Int t = NTRFTOT + 1;
    if (t > TRNWDG.extent(1)) {
        message(27, static_cast<Int>(TRNWDG.extent(1)));
        stop();
    }
    NTRFTOT = t;
    TRNWDG(t) = 0;
    TRSS(t) = 0;
    const Int w = static_cast<Int>(TRNODEP.extent(1));
    for (Int k = 1; k <= w; ++k) {
        TRNODEP(k, t) = TRNODEN(k, t) = 0;
        for (Int j = 1; j <= w; ++j) TRSETMAT1(k, j, t) = TRSETMAT2(k, j, t) = 0.0;
    }
    return t;
}

// The subsystem of a winding's terminals (page nodes A, B); stops when they lie
// in two subsystems or neither has one.
Int winding_subsystem(Int& page, Int A, Int B) {
    const Int sa = A != 0 ? SSNUM(page, A) : 0;
    const Int sb = B != 0 ? SSNUM(page, B) : 0;
    if (sa != 0 && sb != 0 && sa != sb) different_subsystems(sa, sb);
    if (sa == 0 && sb == 0) {
        (FreeRecord() << "SS for the Xfmr Nodes are not defined.").write();
        stop();
    }
    return std::max(sa, sb);
}

// Checks and stores the mapped terminals a, b of winding k of t in subsystem s.
void store_nodes(Int t, Int k, Int s, Int a, Int b) {
    if (!GMSTORE_READY()) {
        (FreeRecord() << "Transformer " << t << " in SS " << s
                      << " needs the network matrices, but no SUBSYSDIM: section has created them")
            .write();
        stop();
    }
    GmView gm;
    GETGM(s, gm);
    const Int top = std::min(NBUS(s), gm.extent());
    if (a > top || b > top) {
        message(28, s);
        stop();
    }
    if (a >= 0 && b >= 0 && a != b && a + b != 0) {
        TRNODEP(k, t) = a;
        TRNODEN(k, t) = b;
    } else {
        message(29, s);
    }
}

void set_sym(FArray<Real, 2>& m, Int k, Int j, Real v) { m(k, j) = m(j, k) = v; }
void set_sym(FArray<Real, 3>& m, Int k, Int j, Int t, Real v) { m(k, j, t) = m(j, k, t) = v; }

// Y of the pair form; TRSETMAT2 = (DELT/2) Gamma.
void pair_form_admittance(Int t, Int n, Int s) {
    if (!admittance_of_inverse_form(n, kTinyPivot)) bad_line(s);
    for (Int j = 1; j <= n; ++j)
        for (Int i = 1; i <= n; ++i) TRSETMAT2(i, j, t) = TRWKZ(i, j);
}

// Row k of the matrices of a new transformer t of n windings from its record.
void enter_row(Form form, Int gen, Int t, Int k, Int n) {
    const Real h = DELT / 2.0;
    for (Int j = 1; j <= k; ++j) {
        switch (form) {
            case Form::Coupled: {
                const Real r = gen != 0 ? 0.0 : TRWKV(2 * j - 1);
                const Real l = gen != 0 ? (j < k ? 350.8 : 350.7) : TRWKV(2 * j);
                const Real x = 2.0 * l / DELT;
                set_sym(TRWKR, k, j, r);
                set_sym(TRWKY, k, j, r + x);
                set_sym(TRWKZ, k, j, r + x);
                set_sym(TRSETMAT1, k, j, t, r);
                set_sym(TRSETMAT2, k, j, t, x);
                break;
            }
            case Form::InversePairs: {
                const Real r = gen != 0 ? 0.0 : TRWKV(2 * j - 1);
                const Real g = gen != 0 ? (j < k ? -1.0 : static_cast<Real>(n)) : TRWKV(2 * j);
                set_sym(TRWKR, k, j, r);
                set_sym(TRWKZ, k, j, h * g);
                set_sym(TRSETMAT1, k, j, t, r);
                break;
            }
            case Form::Inverse: {
                if (gen != 0) TRWKZ(j, k) = j < k ? -1.0 : static_cast<Real>(n);
                const Real y = h * TRWKZ(j, k);
                set_sym(TRWKR, k, j, 0.0);
                set_sym(TRWKY, k, j, y);
                set_sym(TRSETMAT1, k, j, t, 0.0);
                set_sym(TRSETMAT2, k, j, t, y);
                break;
            }
            case Form::Magnetic: break;
        }
    }
}

void read_winding(Form form, Int gen, Int t, Int k, Int s, Int& A, Int& B) {
    for (Int i = 1; i <= 2 * k; ++i) TRWKV(i) = 0.0;  // values a '/' leaves out are 0
    read_record(s, [&](ListRead& rd) {
        rd >> A >> B;
        if (form == Form::Magnetic) {
            rd >> TRWTURNS(k, t) >> TRWLEAK(k, t);
        } else if (gen == 0 && form == Form::Inverse) {
            for (Int j = 1; j <= k; ++j) rd >> TRWKZ(j, k);
        } else if (gen == 0) {
            for (Int i = 1; i <= 2 * k; ++i) rd >> TRWKV(i);
        }
    });
}

void bh_warnings(Int t, BhOutcome o) {
    if (o == BhOutcome::NoData) {
        COMPWARN(0, 0, 1, "Saturation disabled in one transformer due to lack of data");
        (FreeRecord() << "WARNING: Transformer BH curve has no data").write();
        (FreeRecord() << "Saturation has been disabled. Trafo#" << t).write();
    } else if (o == BhOutcome::PointsRemoved) {
        COMPWARN(0, 0, 1, "Some T/F B-H data points ignored due to being unrealistic");
        (FreeRecord() << "WARNING:Transformer BH curve has unrealistic").write();
        (FreeRecord() << "data points. Trafo#" << t).write();
        (FreeRecord() << "Some points were ignored.").write();
    }
}

// The four core records of magnetic-circuit transformer t and its admittance.
void read_core(Int t, Int n, Int s) {
    next_line();
    read_record(s, [&](ListRead& rd) {
        rd >> TRLIMBAREA(t) >> TRLIMBLEN(t) >> TRYOKEAREA(t) >> TRYOKELEN(t) >> TROUTAREA(t) >> TROUTLEN(t) >>
            TRZEROPERM(t);
    });
    next_line();
    read_record(s, [&](ListRead& rd) { rd >> TRMU(t) >> TRSATON(t); });
    next_line();
    for (Int i = 1; i <= 10; ++i) TRBHH(i, t) = TRBHB(i, t) = 0.0;
    read_record(s, [&](ListRead& rd) {
        for (Int i = 1; i <= 10; ++i) rd >> TRBHH(i, t) >> TRBHB(i, t);
    });
    next_line();
    read_record(s, [&](ListRead& rd) { rd >> TRCOREPAR(t) >> TRNBRANCH(t) >> TRCORETYPE(t); });
    if (TRSATON(t) == 1) bh_warnings(t, clean_bh_curve(t));
    if (const std::string fault = core_data_fault(t); !fault.empty()) refuse(fault);
    UMEC_ADMIT(t, TRWKZ);
    const Real h = DELT / 2.0;
    for (Int k = 1; k <= n; ++k) {
        for (Int j = 1; j <= k; ++j) {
            set_sym(TRSETMAT1, k, j, t, 0.0);
            set_sym(TRWKR, k, j, 0.0);
            set_sym(TRWKY, k, j, h * TRWKZ(k, j));
            set_sym(TRSETMAT2, k, j, t, h * TRWKZ(k, j));
        }
    }
}

// The winding matrices of t from the working matrices, and Y into GM.
void complete(Int t, Int n, Int s, bool admittance_formed) {
    if (!admittance_formed && !invert_on_diagonal(TRWKY, n, kTinyPivot)) bad_line(s);
    store_winding_matrices(t, n, TRWKY, TRWKR);
    if (n < 1) return;
    for (Int k = 1; k <= n; ++k)
        if (TRNODEP(k, t) == 0 && TRNODEN(k, t) == 0) bad_line(s);
    stamp_winding_admittance(t, TRWKY);
}

void copy_core_data(Int from, Int t) {
    for (Int k = 1; k <= TRNWDG(from); ++k) {
        TRWTURNS(k, t) = TRWTURNS(k, from);
        TRWLEAK(k, t) = TRWLEAK(k, from);
    }
    for (FArray<Real, 1>* a : {&TRLIMBAREA, &TRLIMBLEN, &TRYOKEAREA, &TRYOKELEN, &TROUTAREA, &TROUTLEN,
                               &TRZEROPERM, &TRMU})
        (*a)(t) = (*a)(from);
    for (FArray<Int, 1>* a : {&TRSATON, &TRCOREPAR, &TRNBRANCH, &TRCORETYPE}) (*a)(t) = (*a)(from);
    for (Int i = 1; i <= 10; ++i) {
        TRBHH(i, t) = TRBHH(i, from);
        TRBHB(i, t) = TRBHB(i, from);
    }
}

void read_new(Int& page, Int N, Int TYPE, Int GEN) {
    const Form form = TYPE == 1 ? Form::Magnetic
                      : N < 0   ? (TYPE == 0 ? Form::Inverse : Form::InversePairs)
                                : Form::Coupled;
    // -N windings; the most negative N has no positive Int and asks for more
    // windings than any table holds.
    const Int n = form == Form::Coupled                  ? N
                  : N == std::numeric_limits<Int>::min() ? std::numeric_limits<Int>::max()
                                                         : std::abs(N);
    if (form == Form::InversePairs && TYPE != -1)
        refuse("Transformer " + std::to_string(NTRFTOT + 1) + ": type " + std::to_string(TYPE) +
               " is not valid for windings given as resistance and inverse-inductance pairs (only -1 is)");
    const Int t = take_number();
    TRWKZ.fill(0.0);
    TRWKR.fill(0.0);
    TRWKV.fill(0.0);
    // Until its first winding is read the transformer has no subsystem of its
    // own: a message names the last transformer's.
    Int s = t > 1 ? std::abs(TRSS(t - 1)) : 0;
    for (Int k = 1; k <= n; ++k) {
        next_line();
        Int A = 0, B = 0;
        read_winding(form, GEN, t, k, s, A, B);
        Int a = 0, b = 0;
        KESTA_NODE(page, A, a);
        KESTA_NODE(page, B, b);
        const Int ws = winding_subsystem(page, A, B);
        if (k == 1) {
            s = ws;
            if (n > TRNODEP.extent(1)) {
                message(25, static_cast<Int>(TRNODEP.extent(1)), s);
                stop();
            }
            NTRAFO(s) += 1;
            TRNWDG(t) = n;
            TRSATTYP(t) = TYPE;
            TRSS(t) = form == Form::Coupled ? s : -s;
        } else if (ws != s) {
            different_subsystems(s, ws);
        }
        store_nodes(t, k, s, a, b);
        if (form != Form::Magnetic) enter_row(form, GEN, t, k, n);
        if (form == Form::InversePairs && k == n) pair_form_admittance(t, n, s);
    }
    if (form == Form::Magnetic) {
        TRSATTYP(t) = TYPE;
        read_core(t, std::max(n, 0), s);
    }
    complete(t, std::max(n, 0), s, form != Form::Coupled);
}

void read_repetition(Int& page) {
    if (NTRFTOT == 0) bad_line(0);
    const Int prev = NTRFTOT;
    const Int n = TRNWDG(prev);
    const Int s = std::abs(TRSS(prev));
    const bool admittance_formed = TRSS(prev) < 0;
    const Int t = take_number();
    TRSATTYP(t) = TRSATTYP(prev);
    if (n > 0) {
        NTRAFO(s) += 1;
        TRNWDG(t) = n;
        TRSS(t) = admittance_formed ? -s : s;
    }
    if (TRSATTYP(t) == 1) copy_core_data(prev, t);
    for (Int k = 1; k <= n; ++k) {
        next_line();
        Int A = 0, B = 0;
        read_record(s, [&](ListRead& rd) { rd >> A >> B; });
        Int a = 0, b = 0;
        KESTA_NODE(page, A, a);
        KESTA_NODE(page, B, b);
        if (const Int ws = winding_subsystem(page, A, B); ws != s) different_subsystems(s, ws);
        store_nodes(t, k, s, a, b);
        for (Int j = 1; j <= k; ++j) {
            set_sym(TRSETMAT1, k, j, t, TRSETMAT1(k, j, prev));
            set_sym(TRSETMAT2, k, j, t, TRSETMAT2(k, j, prev));
            if (!admittance_formed) set_sym(TRWKY, k, j, TRWKZ(k, j));
        }
    }
    complete(t, n, s, admittance_formed);
}

}  // namespace

void DSMINT(Int& PAGE) {
    for (;;) {
        RDCMNT();
        if (!(SECTION == "TRANSFORMERS:")) return;
        Int N = 0, TYPE = 0, GEN = 0;
        read_record(NTRFTOT > 0 ? std::abs(TRSS(NTRFTOT)) : 0, [&](ListRead& rd) { rd >> N >> TYPE >> GEN; });
        if (N == 888) {
            read_repetition(PAGE);
        } else {
            read_new(PAGE, N, TYPE, GEN);
        }
    }
}

}  // namespace kesta
