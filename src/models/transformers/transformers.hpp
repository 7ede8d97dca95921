// Transformers: the TRANSFORMERS: section reader, the set-up of a transformer from
// its winding data, and the magnetic-circuit (UMEC) admittance.
//
// The transformer table lives in the storage table (run/storage.def): per
// transformer t the subsystem TRSS(t) (negative when the admittance was given
// directly: inverse-inductance and magnetic-circuit forms), the winding count
// TRNWDG(t) and the type TRSATTYP(t) (1 = magnetic circuit with a per-step
// saturation update); per winding k the terminals TRNODEP(k, t), TRNODEN(k, t)
// (0 = ground; v(k) = V(TRNODEP) - V(TRNODEN)); per winding pair the admittance
// Y = TRWMAT2 and the history matrix H = TRWMAT1 = I - 2 Y R, so that
// i = Y v + h and h_next = H i + Y v (the winding update of the network carries
// them every step); the set-up matrices TRSETMAT1 = R and TRSETMAT2 = 2L/DELT
// (coupled form) or (DELT/2) Gamma (inverse and magnetic-circuit forms); the
// magnetic-circuit group (TRWTURNS ... TRSATACT). Working matrices TRWKZ, TRWKY,
// TRWKR, TRWKP, TRWKC and the pair vector TRWKV are shared by the reader and the
// set-up; the reader's repetition (888) relies on them holding the last
// transformer read. Input stores of the set-up: TRINMAT, TRUMECWDG, UMECIN.
#pragma once

#include <span>
#include <string_view>

#include "run/types.hpp"

namespace kesta {

// Reads one TRANSFORMERS: section of a page (node-map offset PAGE) into the table
// and stamps each winding admittance into its subsystem's GM. Stops the run
// (ABORTRUN "DSMINT", kind 1) on bad data.
void DSMINT(Int& PAGE);

// Installs transformer NTRF from the input store of MODE (1: TRINMAT with inverse
// inductances, 2: TRINMAT with inductances, 3: TRUMECWDG and UMECIN), changing GM
// by the new admittance minus the one installed before.
void TRANSFORMER(const Int& NTRF, const Int& MODE);

// Classical transformers from nameplate data (MVA, Hz, kV, per-unit leakages and
// losses, IMAG in percent); IDEAL = 1 gives the inverse-inductance form. Called at
// time zero for transformer NTRF of the table; each ends with TRANSFORMER.
void TF_2WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& XL, const Real& CULOSS,
             const Real& V1, const Real& V2, const Real& IMAG);
void AUTO_TF_2WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& XL,
                  const Real& CULOSS, const Real& VHV, const Real& VLV, const Real& IMAG);
void TF_3WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X23, const Real& CULOSS, const Real& V1, const Real& V2, const Real& V3, const Real& IMAG);
void TF_3WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X23, const Real& P12, const Real& P13, const Real& P23, const Real& V1, const Real& V2,
             const Real& V3, const Real& IMAG);
void AUTO_TF_3WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& XHL,
                  const Real& XHT, const Real& XLT, const Real& UNUSED, const Real& VHV, const Real& VLV,
                  const Real& VT, const Real& IMAG);
void TF_4WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& X12, const Real& X13, const Real& X14,
             const Real& X23, const Real& X24, const Real& X34, const Real& CULOSS, const Real& V1, const Real& V2,
             const Real& V3, const Real& V4, const Real& IMAG);
void TF_4WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X14, const Real& X23, const Real& X24, const Real& X34, const Real& CULOSS, const Real& V1,
             const Real& V2, const Real& V3, const Real& V4, const Real& IMAG);
void TF_4WDG(const Int& NTRF, const Int& IDEAL, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
             const Real& X14, const Real& X23, const Real& X24, const Real& X34, const Real& P1, const Real& P2,
             const Real& P3, const Real& P4, const Real& V1, const Real& V2, const Real& V3, const Real& V4,
             const Real& IMAG);
// Three (six) windings with equal self and mutual pairs (R, L or Gamma of MODE).
void TF_3PHRL(const Int& NTRF, const Int& MODE, const Real& RS, const Real& TS, const Real& RM, const Real& TM);
void TF_6PHRL(const Int& NTRF, const Int& MODE, const Real& R1S, const Real& T1S, const Real& R1M, const Real& T1M,
              const Real& R2S, const Real& T2S, const Real& R2M, const Real& T2M, const Real& R12, const Real& T12);
// UMEC transformers from nameplate data and core ratios (AR, LR: yoke area and
// length per limb); the magnetising curve in UMECIN(9..28) is scaled in place.
void UMEC_TF_2WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& XL, const Real& V1, const Real& V2,
                  const Real& IM, const Real& AR, const Real& LR);
void UMEC_TF_3WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& XL, const Real& V1, const Real& V2,
                  const Real& V3, const Real& IM, const Real& AR, const Real& LR);
void UMEC_TF_3WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& X12, const Real& X13,
                  const Real& X23, const Real& V1, const Real& V2, const Real& V3, const Real& IM, const Real& AR,
                  const Real& LR);
void UMEC_TF_4WDG(const Int& NTRF, const Real& MVA, const Real& F, const Real& XL, const Real& V1, const Real& V2,
                  const Real& V3, const Real& V4, const Real& IM, const Real& AR, const Real& LR);
// Three phases of two windings (a1 a2 b1 b2 c1 c2); CORE = 2 with outer limbs.
void UMEC_TF_3P2W(const Int& NTRF, const Int& CORE, const Real& MVA, const Real& F, const Real& XL, const Real& V1,
                  const Real& V2, const Real& IM, const Real& LY, const Real& AY, const Real& LOR, const Real& AOR);

// An NW-winding transformer from the configuration file FNAME (TYPE 1: pair
// leakages of an ideal transformer; TYPE 2: inductance matrix), installed for
// NTRF1 and, when not 0, NTRF2 and NTRF3. V: the rated voltages (kV).
void N_WDG_TF_CFG(const Int& NTRF1, const Int& NTRF2, const Int& NTRF3, const Int& TYPE, const Int& NW,
                  const Real& F, const Real& MVA, std::span<const Real> V, std::string_view FNAME);

// Per-step saturation of magnetic-circuit transformer NTRF of subsystem SS, called
// by the winding update before it forms the history currents: integrates the
// limb fluxes, looks the branches up on the B-H curve and sets TRSATINJ; a
// segment change sets RETRIANG(SS).
void DSMSAT(const Int& SS, const Int& NTRF);
// B-H lookups of transformer NTRF for a branch of AREA and LENGTH: flux PHI to
// magnetomotive force F (BH_MMF) or back (BH_FLUX); SEG 0 on the first (linear)
// segment, 1 beyond; PERM the branch permeance PHI/F.
void BH_MMF(const Int& NTRF, const Real& PHI, Real& F, Int& SEG, const Real& AREA, const Real& LENGTH, Real& PERM);
void BH_FLUX(const Int& NTRF, const Real& F, Real& PHI, Int& SEG, const Real& AREA, const Real& LENGTH, Real& PERM);
// The saturation enable ramp (ENAB 1 on), in STOR or as a set-up/run pair; FREQ Hz.
void SATRAMP(const Int& ENAB, const Int& NTRF, const Real& FREQ);
void SATRAMP_SET(const Real& FREQ);
void SATRAMP_RUN(const Int& ENAB, const Int& NTRF);
// The branch fluxes of NTRF to STOR (19 places).
void TRFLUXOUT(const Int& NTRF);
// C(1..N, 1..M) = A(1..N, 1..K) B(1..K, 1..M), leading dimension 23; X not read.
void MATMUL23(const Int& N, const Int& K, const Int& X, const Int& M, std::span<const Real> A,
              std::span<const Real> B, std::span<Real> C);

// Gamma (N x N, by columns, 1/H) of an ideal N-winding transformer from its pair
// leakages X (pu on S MVA, upper triangle packed by columns: (1,2), (1,3), (2,3),
// (1,4), ...) and voltages V (kV) at F Hz. A leakage set without an inverse stops
// the run under CALLER's name.
void TF_LEAKMAT(const Int& N, const Real& F, const Real& S, std::span<const Real> X, std::span<const Real> V,
                std::span<Real> G, const Text12& CALLER);

// Magnetic circuits of at most 23 branches; matrices column-major, leading dimension 23.
inline constexpr Int UMEC_MAXBR = 23;
inline constexpr std::size_t UMEC_MATSIZE = 23 * 23;

// Gamma (inverse winding inductance matrix, 1/H) of magnetic-circuit transformer T
// into GAMMA(1..n, 1..n), n = TRNWDG(T); GAMMA is W x W.
void UMEC_ADMIT(const Int& T, FArray<Real, 2>& GAMMA);
// Solves the magnetic circuit of core type CT with NB branch permeances P and NW
// windings of turns N: Y(1..NW, 1..NW) = (DELT/2) L^-1 and the winding current
// term IW from the voltage term U and the flux term V. Y: 23 x 23, IW: 23.
void UMEC_CORE(std::span<const Real> P, std::span<const Real> N, std::span<const Real> U,
               std::span<const Real> V, const Int& NW, const Int& NB, std::span<Real> Y, std::span<Real> IW,
               const Int& CT);
// Gauss-Jordan inversion in place of A(1..NW, 1..NW) (leading dimension 23) without
// pivot search; IFLAG = -1 when a pivot below 1e-20 was skipped, else 0.
void GJINV23(std::span<Real> A, const Int& NW, Int& IFLAG);

}  // namespace kesta
