// The saturation enable ramp of a magnetic-circuit transformer: SATRAMP (state in
// STOR) and the set-up/run pair SATRAMP_SET/SATRAMP_RUN (RTCF, STORI, STORF); the
// flux monitor TRFLUXOUT and the product MATMUL23.
//   A change of the enable signal ENAB (1 = on) starts a ramp at TIME over half a
//   cycle: factor = (TIME - ts) r while TIME < te, then 1 (on), or 1 - (TIME - ts) r,
//   then 0 (off); TRSATRAMP(NTRF) = factor scales DSMSAT's injection and
//   TRSATACT(NTRF) = 1 while factor >= 1e-10 lets it rebuild the saturated core.
// Storage per call: SATRAMP STOR 5 (previous ENAB, ts, te, r, duration);
// SATRAMP_SET RTCF 2 (r, duration); SATRAMP_RUN RTCF 2 (read), STORI 1 (previous
// ENAB), STORF 2 (ts, te); TRFLUXOUT STOR 19.
#include <cmath>
#include <string>

#include "models/contract.hpp"
#include "models/transformers/transformers.hpp"
#include "models/transformers/windings.hpp"
#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/records.hpp"
#include "run/run.hpp"

namespace kesta {

namespace {

// The ramp and the monitor index the table by the transformer number they are given.
void check_transformer(const char* name, Int ntrf) {
    if (ntrf < 1 || ntrf > NTRFTOT) [[unlikely]]
        model_error(name, {not_in_table(ntrf)});
}

void set_ramp(Int enab, Int ntrf, Real ts, Real te, Real r) {
    Real factor;
    if (enab == 1)
        factor = te > TIME ? (TIME - ts) * r : 1.0;
    else
        factor = te > TIME ? 1.0 - (TIME - ts) * r : 0.0;
    TRSATRAMP(ntrf) = factor;
    TRSATACT(ntrf) = factor >= 1e-10 ? 1 : 0;
}

}  // namespace

void SATRAMP(const Int& ENAB, const Int& NTRF, const Real& FREQ) {
    constexpr Footprint kFootprint{.STOR = 5};
    const Int b = take_blocks(kFootprint).STOR;
    check_transformer("SATRAMP", NTRF);
    constexpr Int kPrev = 0, kStart = 1, kEnd = 2, kRate = 3, kDuration = 4;
    if (TIMEZERO) STOR(b + kPrev) = STOR(b + kDuration) = 0.0;
    if (std::lround(STOR(b + kPrev)) != ENAB) {
        STOR(b + kStart) = TIME;
        STOR(b + kEnd) = TIME + STOR(b + kDuration);
    }
    if (TIMEZERO) {
        if (FREQ < 0.01) {
            (FreeRecord() << "Warning: Trafo " << NTRF << " frequency is 0 or negative").write();
            STOR(b + kRate) = 100.0;
            STOR(b + kDuration) = 0.01;
        } else {
            STOR(b + kRate) = 2.0 * FREQ;
            STOR(b + kDuration) = 0.5 / FREQ;
        }
    }
    STOR(b + kPrev) = ENAB;
    set_ramp(ENAB, NTRF, STOR(b + kStart), STOR(b + kEnd), STOR(b + kRate));
}

void SATRAMP_SET(const Real& FREQ) {
    constexpr Footprint kFootprint{.RTCF = 2};
    const Int b = take_blocks(kFootprint).RTCF;
    if (FREQ < 0.01) {
        COMPWARN(COMPINST, COMPMOD, 1, "Frequency is 0 or negative, assuming 60Hz");
        RTCF(b) = 120.0;
        RTCF(b + 1) = 0.008333333333333333;
    } else {
        RTCF(b) = 2.0 * FREQ;
        RTCF(b + 1) = 0.5 / FREQ;
    }
}

void SATRAMP_RUN(const Int& ENAB, const Int& NTRF) {
    constexpr Footprint kFootprint{.STORI = 1, .STORF = 2, .RTCF = 2};
    const Blocks b = take_blocks(kFootprint);
    check_transformer("SATRAMP_RUN", NTRF);
    if (ENAB != STORI(b.STORI)) {
        STORF(b.STORF) = TIME;
        STORF(b.STORF + 1) = TIME + RTCF(b.RTCF + 1);
    }
    STORI(b.STORI) = ENAB;
    set_ramp(ENAB, NTRF, STORF(b.STORF), STORF(b.STORF + 1), RTCF(b.RTCF));
}

void TRFLUXOUT(const Int& NTRF) {
    constexpr Footprint kFootprint{.STOR = 19};
    const Int b = take_blocks(kFootprint).STOR;
    check_transformer("TRFLUXOUT", NTRF);
    for (Int k = 1; k <= TRNBRANCH(NTRF) && k <= kFootprint.STOR; ++k) STOR(b + k - 1) = TRBRFLUX(k, NTRF);
}

void MATMUL23(const Int& N, const Int& K, const Int& /*X*/, const Int& M, std::span<const Real> A,
              std::span<const Real> B, std::span<Real> C) {
    constexpr std::size_t ld = UMEC_MAXBR;
    if (N > UMEC_MAXBR || K > UMEC_MAXBR || M > UMEC_MAXBR) [[unlikely]]
        model_error("MATMUL23", {"Matrix sizes must be 23 or fewer: N = " + std::to_string(N) + ", K = " +
                                 std::to_string(K) + ", M = " + std::to_string(M)});
    for (Int j = 1; j <= M; ++j)
        for (Int i = 1; i <= N; ++i) {
            Real s = 0.0;
            for (Int k = 1; k <= K; ++k)
                s += A[static_cast<std::size_t>(i - 1) + ld * static_cast<std::size_t>(k - 1)] *
                     B[static_cast<std::size_t>(k - 1) + ld * static_cast<std::size_t>(j - 1)];
            C[static_cast<std::size_t>(i - 1) + ld * static_cast<std::size_t>(j - 1)] = s;
        }
}

}  // namespace kesta
