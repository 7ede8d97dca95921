// The branch companion and conductance services.
#include "network/branchset.hpp"

#include <cmath>
#include <string>

#include "network/gmstore.hpp"
#include "network/solution.hpp"
#include "network/switching.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

constexpr Real kTiny = 1e-20;  // an impedance not above it has no conductance

void line(std::string_view a) { (FreeRecord() << a).write(); }

// The notice of a resistance at or below the ideal-branch limit.
void ideal_notice(Int br, Int ss, bool partial) {
    const std::string rule(47, '-');
    line(rule);
    (FreeRecord() << "Branch " << br << " in SS " << ss).write();
    if (partial) line("Resistive portion");
    line("has been converted to an ideal branch because");
    line("R value is less than the user defined limit!");
    line(rule);
}

}  // namespace

// Works in three steps: each present element gives its series impedance (an absent one leaves 0),
// the impedances are summed, and the sum is inverted into G, from which the five history
// coefficients follow.
SeriesCompanion set_rlc_companion(Int ss, Int br, const RlcParts& p) {
    const Real dt = DELT;
    SeriesCompanion z;

    INDUCTOR(br, ss) = p.l;
    if (p.l) {
        z.rl = 2.0 * p.L / dt;
        // With L = 0.01 and DELT = 50e-6, RL is 400 ohms and G2L becomes 0.0025.
        if (std::abs(z.rl) > kTiny) G2L(br, ss) = 1.0 / z.rl;
    } else {
        G2L(br, ss) = 0.0;
    }
    BRANCH_L(br, ss) = p.l ? p.L : 0.0;

    // A capacitor of 0 takes no charge: the branch is open.
    const bool open = p.c && p.CuF == 0.0;
    CAPACITR(br, ss) = p.c;
    if (p.c && !open) {
        // With C = 10 microfarads and DELT = 50e-6, RC is 25 / 10 = 2.5 ohms and G2C becomes 0.4.
        z.rc = 5e5 * dt / p.CuF;
        if (std::abs(z.rc) > kTiny) G2C(br, ss) = 1.0 / z.rc;
    } else {
        G2C(br, ss) = 0.0;
    }
    BRANCH_C(br, ss) = p.c ? p.CuF * 1e-6 : 0.0;

    RESISTOR(br, ss) = p.r;
    if (p.r) {
        z.r = p.R;
        // The limit is a resistance: SHORT_CIRCUIT = 2000 makes every R of magnitude 0.0005 ohm or
        // less ideal.
        if (std::abs(p.R) <= 1.0 / SHORT_CIRCUIT(ss)) {
            const bool partial = p.l || p.c;
            ideal_notice(br, ss, partial);
            if (partial) {
                RESISTOR(br, ss) = false;
            } else {
                // The ideal flag is raised here but not lowered, so one already set on entry still
                // forces G to 0 below.
                IDEALBR(br, ss) = true;
                IDEALSS(ss) = true;
            }
            z.r = 0.0;
        }
    }
    BRANCH_R(br, ss) = z.r;

    z.total = z.r + z.rl + z.rc;  // in either order the test for a vanishing total
    // The open test is needed because a capacitor of 0 leaves RC at 0, and the total of R and RL
    // alone would look like a conducting branch.
    const bool conducts = !open && !IDEALBR(br, ss) && std::abs(z.total) > kTiny;
    // With G = 0 every coefficient is 0 in either order.
    const bool updater = conducts && p.order == RlcOrder::Updater;
    const Real g = !conducts ? 0.0 : updater ? 1.0 / (z.rl + z.rc + z.r) : 1.0 / z.total;
    z.g = g;
    GEQ(br, ss) = GEQD(br, ss) = GON(br, ss) = GOFF(br, ss) = g;
    if (updater) {
        RLG(br, ss) = z.rl * g;
        RCG(br, ss) = z.rc * g;
        RCL(br, ss) = z.rl * z.rc * g;
        RSC(br, ss) = z.rl * (z.rc + z.r) * g;
        RSL(br, ss) = z.rc * (z.rl + z.r) * g;
    } else {
        RLG(br, ss) = g * z.rl;
        RCG(br, ss) = g * z.rc;
        RCL(br, ss) = g * z.rl * z.rc;
        RSC(br, ss) = g * z.rl * (z.rc + z.r);
        RSL(br, ss) = g * z.rc * (z.rl + z.r);
    }
    return z;
}

// Ground is moved to the column argument, because the entry routine recognises ground only as c =
// 0.
void add_conductance(Int ss, Int a, Int b, Real g) {
    if (a == b) return;
    if (a == 0) {
        add_conductance_entry(ss, b, 0, g);
        return;
    }
    add_conductance_entry(ss, a, b, g);
    // In the completed form each of the two calls adds g to its own column's diagonal, so both
    // nodes get it once. For nodes 2 and 5, the first call changes (2,5) and (5,5), the second
    // (5,2) and (2,2).
    if (b != 0) add_conductance_entry(ss, b, a, g);
}

void add_conductance_entry(Int ss, Int r, Int c, Real g) {
    if (c == r) return;
    GmView gm;
    SpView sp;
    GETGM(ss, gm);
    GETGMSP(ss, sp);
    if (c == 0) {
        gm(r, r) += g;
        sp(r, r) = true;
        return;
    }
    gm(r, c) += g;
    // Assigning one pattern reference to another writes the value through, so both positions are
    // marked and each new one is reported to the store.
    sp(r, c) = sp(c, r) = true;
    if (GMFORM() == GmForm::Completed) gm(c, c) += g;
}

// GEQ must hold the new value on entry: with gold = 0.002 and GEQ = 0.005, GM receives 0.003.
void branch_conductance_changed(Int ss, Int br, Real gold) {
    const Int a = IEF(br, ss), b = IET(br, ss);
    if (!SWITCH(br, ss)) add_conductance(ss, a, b, GEQ(br, ss) - gold);
    if (GMFORM() == GmForm::Completed) LOWMXINV(ss, a, b);
}

void branch_kind_changed(Int ss) {
    if (GMFORM() == GmForm::Completed) group_branches(ss, true);
}

}  // namespace kesta
