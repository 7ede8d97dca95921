// The frequency-dependent modal line: set-up from its data block (fitted surge
// impedance, propagation function and transformation per mode) and one step of one
// of its modes.
#pragma once

#include "models/lines/bergeron.hpp"
#include "models/lines/entries.hpp"
#include "models/lines/modal.hpp"
#include "run/types.hpp"

namespace kesta::lines {

// A fit's head record: header form NP, K0 (and a value not used); inline form NZ,
// NP, GAIN (in k0).
struct FitHead {
    Int nz = 0, np = 0;
    Real k0 = 0.0;
};
FitHead read_fit_head(EntryReader& rd, bool header);
// Reads away the values of a fit after its head record, six to a record and no
// line reader before them: header form the pole locations, then the residues, each
// group of six as a record of real parts and one of imaginary parts; inline form
// the zeros, then the poles.
void skip_fit_values(EntryReader& rd, bool header, const FitHead& h);

// Reads the data block of FRE-DEP line ctx.b and fills its constants; the input
// unit stands after the keyword record.
void fredep_setup(EntryReader& rd, const EntryContext& ctx, Counts& c);

// Running positions of the pole pools in the family's step.
struct PolePos {
    Int att = 0, surge = 0;
};

// One step of FRE-DEP mode m from the modal end voltages u1, u2 of the previous
// solution and the ring slots kp (present) and kq (previous): the incident waves
// through the propagation fit, the surge-impedance convolution, and the new history
// currents in TLIHIS1 and TLIHIS2 (the equations are in fredep.cpp). Complex
// products are written out: the library's form checks every one for NaN.
[[gnu::always_inline]] inline void fredep_mode(const ModalViews& v, Int m, Int kp, Int kq, Real u1, Real u2,
                                               bool infinite, PolePos& pos) {
    const Real a1 = v.vhis1[kq], a2 = v.vhis2[kq];
    v.vhis1[kq] = u1;
    v.vhis2[kq] = u2;
    Real b1 = 0.0, b2 = 0.0;
    const Int na = v.nattp[m];
    if (!infinite) {
        const Real f = v.frac[m];
        const Real h1 = v.vhis1[kp], h2 = v.vhis2[kp];
        const Real q1 = h1 + f * (a1 - h1), q2 = h2 + f * (a2 - h2);
        const Real p1 = v.wave1[kp], p2 = v.wave2[kp];
        const Real w1 = p1 + f * (v.bwt1[m] - p1), w2 = p2 + f * (v.awt1[m] - p2);
        const Real x1 = 2.0 * q1 - w1, x2 = 2.0 * q2 - w2;  // left end 1 and end 2 one travel time ago
        const Real old1 = v.bwt2[m], old2 = v.awt2[m];
        b1 = v.attk0[m] * x2;
        b2 = v.attk0[m] * x1;
        Real* pa = v.atta + 2 * pos.att;
        Real* pb = v.attb + 2 * pos.att;
        Real* pc = v.attc + 2 * pos.att;
        Real* s1 = v.atts1 + 2 * pos.att;
        Real* s2 = v.atts2 + 2 * pos.att;
        for (Int k = 0; k < 2 * na; k += 2) {
            const Real ar = pa[k], ai = pa[k + 1], br = pb[k], bi = pb[k + 1], cr = pc[k], ci = pc[k + 1];
            const Real s1r = s1[k], s1i = s1[k + 1], s2r = s2[k], s2i = s2[k + 1];
            s1[k] = ar * s1r - ai * s1i + br * x2 + cr * old2;
            s1[k + 1] = ar * s1i + ai * s1r + bi * x2 + ci * old2;
            s2[k] = ar * s2r - ai * s2i + br * x1 + cr * old1;
            s2[k + 1] = ar * s2i + ai * s2r + bi * x1 + ci * old1;
            b1 += s1[k];
            b2 += s2[k];
        }
        v.bwt1[m] = p1;
        v.wave1[kp] = b1;
        v.awt1[m] = p2;
        v.wave2[kp] = b2;
        v.awt2[m] = x2;
        v.bwt2[m] = x1;
    }
    pos.att += na;

    const Real g = v.gmode[m];
    const Real y1 = v.ihis1[m] - u1 * g, y2 = v.ihis2[m] - u2 * g;
    const Int nz = v.nsurp[m];
    const Real* zr = v.zcr + 2 * pos.surge;
    const Real* ze = v.zce + 2 * pos.surge;
    Real* z1 = v.zcs1 + 2 * pos.surge;
    Real* z2 = v.zcs2 + 2 * pos.surge;
    for (Int k = 0; k < 2 * nz; k += 2) {
        const Real rr = zr[k], ri = zr[k + 1], er = ze[k], ei = ze[k + 1];
        // (S - y) R E, then R S into the wave.
        const Real t1r = (z1[k] - y1) * rr - z1[k + 1] * ri, t1i = (z1[k] - y1) * ri + z1[k + 1] * rr;
        const Real t2r = (z2[k] - y2) * rr - z2[k + 1] * ri, t2i = (z2[k] - y2) * ri + z2[k + 1] * rr;
        z1[k] = t1r * er - t1i * ei;
        z1[k + 1] = t1r * ei + t1i * er;
        z2[k] = t2r * er - t2i * ei;
        z2[k + 1] = t2r * ei + t2i * er;
        b1 += rr * z1[k] - ri * z1[k + 1];
        b2 += rr * z2[k] - ri * z2[k + 1];
    }
    pos.surge += nz;
    v.ihis1[m] = b1 * g;
    v.ihis2[m] = b2 * g;
}

}  // namespace kesta::lines
