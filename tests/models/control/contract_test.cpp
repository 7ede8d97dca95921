// The storage contract of every control routine of this folder: the blocks each
// call takes, at time zero and later, whatever branch its logic takes, no word
// written outside them, and state kept only in the storage families, so that a
// run continued from a copy of them (as a snapshot start continues) gives the
// same bits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "models/control/antialias.hpp"
#include "models/control/classic.hpp"
#include "models/control/convaids.hpp"
#include "models/control/ctrlblocks.hpp"
#include "models/control/delays.hpp"
#include "models/control/enabled.hpp"
#include "models/control/fftseq.hpp"
#include "models/control/filterdesign.hpp"
#include "models/control/filters.hpp"
#include "models/control/generators.hpp"
#include "models/control/firing.hpp"
#include "models/control/logic.hpp"
#include "models/control/meters.hpp"
#include "models/control/onlinefft.hpp"
#include "models/control/phase.hpp"
#include "models/control/pll.hpp"
#include "models/control/power.hpp"
#include "models/control/sampled.hpp"
#include "models/control/sector.hpp"
#include "models/control/sources.hpp"
#include "models/control/switching.hpp"
#include "models/control/tfdn.hpp"
#include "run/messages.hpp"
#include "ctrlcase.hpp"

namespace kesta::test {
namespace {

// The angular frequency of 50 Hz, about 314.16 rad/s, for the calls that take rad/s. Some sources
// get it times s, so a run with s = -0.6 feeds them a negative frequency of about -188.5.
constexpr Real kW = 2 * std::numbers::pi * 50;

// One call site: its set-up part (for the paired blocks) and its call, which adds
// its outputs to out. s scales the inputs of the call.
struct Site {
    // Shown in the failure messages, so entries that call the same routine carry the branch they
    // aim at as well.
    const char* name;
    // The blocks the set-up part takes in the begin routine. It stays empty for a site with no
    // set-up, and the check then demands that no pointer moved there.
    Footprint setup_fp;
    // The blocks one call takes. There is a single value for all steps, because a count that
    // changed with the branch taken would shift the blocks of the calls after it.
    Footprint fp;
    // Left empty where the routine has no set-up part; calling an empty std::function throws, so
    // the loops test it first.
    std::function<void()> setup;
    // The number of values added to out must be the same in both runs at a given step, since they
    // are compared one by one. Results that are integers are turned into Real so that one list
    // holds them all.
    std::function<void(Int n, Real s, std::vector<Real>& out)> call;
};

// An input that jumps, turns and crosses zero, so that the limiters, clamps and
// segment tests take each of their branches over a run.
Real x_of(Int n, Real s) { return s * (3.0 * std::sin(0.37 * n) + (n % 7 == 0 ? 5.0 : 0.0)); }

// A logic signal of the input.
Int on_of(Int n, Real s) { return x_of(n, s) > 0.0 ? 1 : 0; }

// Enable and reset flags that take every path of the blocks that have them: runs
// of enabled and disabled calls, resets in both, flag values other than 1.
Int enable_of(Int n) { return n % 6 < 4 ? 1 : n % 12 == 5 ? 2 : 0; }
// Resets of value 1 fall on steps 7, 20, 33, 46 and 59, those of value 2 on 9, 26, 43 and 60. The
// enable flag goes 1 1 1 1 0 2 1 1 1 1 0 0 and repeats, so steps 46 and 59 are the resets that
// meet a disabled block. The run of 60 steps reaches them, so shortening it would lose that case.
Int reset_of(Int n) { return n % 13 == 7 ? 1 : n % 17 == 9 ? 2 : 0; }

// The output of a run part with the signature (X, Y).
Real delayed(void (*run)(const Real&, Real&), Real x) {
    // Takes a plain function pointer, so a run part can be given by name and a lambda without
    // captures converts to it. The source run parts that have no input use such a lambda and leave
    // the first argument unread.
    Real y = 0;
    run(x, y);
    return y;
}

// A real function of (n, s) as a call.
template <class F>
std::function<void(Int, Real, std::vector<Real>&)> value(F f) {
    // The callable is copied into the wrapper, since the table outlives the expression that built
    // it. Exactly one value is added per call.
    return [f](Int n, Real s, std::vector<Real>& out) { out.push_back(f(n, s)); };
}

// EBR of branches 1 to 3 after a source call.
// Both outputs of a routine with a two-real result.
template <class F>
std::function<void(Int, Real, std::vector<Real>&)> pair(F f) {
    // The pair starts at zero in each call, so nothing from the step before can hide in it. Both
    // words are added even when the routine changes just one.
    return [f](Int n, Real s, std::vector<Real>& out) {
        std::array<Real, 2> o{};
        f(n, s, o);
        out.insert(out.end(), o.begin(), o.end());
    };
}

// For routines whose result is a branch source value and not a return value. All three branches
// are read whichever ones the call names; EBR is shared by the source sites, so a branch the call
// leaves alone shows what it held before.
template <class F>
std::function<void(Int, Real, std::vector<Real>&)> sources(F f) {
    return [f](Int n, Real s, std::vector<Real>& out) {
        f(n, s);
        for (Int b = 1; b <= 3; ++b) out.push_back(EBR(b, 1));
    };
}

// The network values a meter reads, written from the input before its call (the
// solution of the step before is not in the families).
void network_inputs(Int n, Real s) {
    // The two offsets keep the values apart: at n = 0 and s = 1, VNODE(1, 1) gets x_of(2), about
    // 2.02, and CBR(1, 1) gets x_of(5), about 2.88. Every meter that reads the network needs this
    // just before its call; otherwise the continued run would read a solution made with the other
    // inputs.
    for (Int k = 1; k <= 3; ++k) {
        VNODE(k, 1) = x_of(n + 2 * k, s);
        CBR(k, 1) = x_of(n + 5 * k, s);
    }
}

// The table both tests run over. A routine has an entry for each branch its arguments select, and
// those entries carry the same footprint when the size does not hang on an argument: REALPOLE
// takes 2 STOR words with T = 0, with 5 time steps and with 0.01. Where it does, the number shows
// it: DELAY takes 6 words for 4 samples and 4 for 2.
std::vector<Site> sites() {
    // Must stay constexpr: the lambdas below use d without capturing it, which the language allows
    // just for a value known at compile time.
    constexpr Real d = kDelt;
    // The order is part of the test. For each paired site the RTC counts of set-up and call are
    // equal, as the run part steps over the words its set-up took, so both parts have to go
    // through the table in the same order. The last check of the file reads entry 2 by its index,
    // so put new entries after it.
    std::vector<Site> v = {
        {"REALPOLE T=0", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return REALPOLE(2.0, 0.0, x_of(n, s)); })},
        {"REALPOLE exact", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return REALPOLE(2.0, 5 * d, x_of(n, s)); })},
        {"REALPOLE trapezoidal", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return REALPOLE(2.0, 0.01, x_of(n, s)); })},
        {"WASHOUT exact", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return WASHOUT(2 * d, x_of(n, s)); })},
        {"WASHOUT trapezoidal", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return WASHOUT(0.01, x_of(n, s)); })},
        {"LEADLAG slow", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return LEADLAG(0.05, 0.01, 1.0, x_of(n, s)); })},
        {"LEADLAG T2=0", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return LEADLAG(1e-3, 0.0, 1.0, x_of(n, s)); })},
        {"LEADLAG exact", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return LEADLAG(1e-4, 2 * d, 1.0, x_of(n, s)); })},
        {"SECORD 1", {}, {.STOR = 5}, {}, value([](Int n, Real s) { return SECORD(1, 1.0, 0.4, 2000.0, x_of(n, s)); })},
        {"SECORD 6 Q", {}, {.STOR = 5}, {}, value([](Int n, Real s) { return SECORD(6, 1.0, 4.0, 2000.0, x_of(n, s)); })},
        {"SECORD 10", {}, {.STOR = 5}, {}, value([](Int n, Real s) { return SECORD(10, 1.0, 0.4, 2000.0, x_of(n, s)); })},
        {"DERIV", {}, {.STOR = 1}, {}, value([](Int n, Real s) { return DERIV(1.5, x_of(n, s)); })},
        {"INTEGL", {}, {.STOR = 3}, {}, value([](Int n, Real s) { return INTEGL(0.1, -2e-3, 3e-3, 0.01, x_of(n, s)); })},
        {"INTEGL LO>HI T=0", {}, {.STOR = 3}, {}, value([](Int n, Real s) { return INTEGL(0.0, 1.0, -1.0, 0.0, x_of(n, s)); })},
        {"PICTRL", {}, {.STOR = 3}, {}, value([](Int n, Real s) { return PICTRL(0.5, 0.01, -2.0, 2.0, 0.1, x_of(n, s)); })},
        {"LAGLIM", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return LAGLIM(x_of(n, s), 1e-3, -1.0, 1.0); })},
        {"LAGLIM T=-DELT/2", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return LAGLIM(x_of(n, s), -0.5 * d, -9.0, 9.0); })},
        {"RATELIM", {}, {.STOR = 3}, {}, value([](Int n, Real s) { return RATELIM(4e4, 2e4, x_of(n, s)); })},
        {"RATELIMF", {}, {.STORF = 1}, {},
         value([](Int n, Real s) {
             // The second number is negative here, where the RATELIM entry above passes a positive
             // 2e4 in the same place.
             Real y = 0;
             RATELIMF(4e4, -2e4, x_of(n, s), y);
             return y;
         })},
        {"HARDLIM", {}, {}, {}, value([](Int n, Real s) { return HARDLIM(-1.0, 1.0, x_of(n, s)); })},
        {"LINRAMP", {}, {}, {}, value([](Int n, Real s) { return LINRAMP(x_of(n, s), -1.0, 0.0, 2.0, 5.0); })},
        {"ROT3PH", {}, {.STOR = 2}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The same three variables are passed twice, so the entry covers a call that
             // overwrites its own arguments. They are added to out after the call and hold its
             // results.
             Real a = x_of(n, s), b = x_of(n + 3, s), c = x_of(n + 5, s);
             ROT3PH(a, b, c, a, b, c, 50.0);
             out.insert(out.end(), {a, b, c});
         }},
        {"ESYS1", {}, {.STOR = 1}, {}, sources([](Int n, Real s) { ESYS1(1, 1, 2, 3, 2.0 + s, kW * s, 0.3); })},
        {"ESYS1 line, soft start", {}, {.STOR = 1}, {},
         sources([](Int n, Real s) { ESYS1(-1, -1, 2, -3, 2.0 + s, -kW * s, 0.3); })},
        {"EBR3P2 TRAMP=0", {}, {.STOR = 1, .STORF = 2}, {},
         sources([](Int n, Real s) { EBR3P2(1, 1, 2, 3, 2.0, kW * s, 0.1, 0.0); })},
        {"EBR3P2 TRAMP=DELT", {}, {.STOR = 1, .STORF = 2}, {},
         sources([](Int n, Real s) { EBR3P2(1, 1, 2, 3, 2.0, kW * s, 0.1, kDelt); })},
        {"EBR3P2 ramp", {}, {.STOR = 1, .STORF = 2}, {},
         sources([](Int n, Real s) { EBR3P2(1, 1, 2, 3, 2.0, kW * s, 0.1, 30 * kDelt); })},
        {"EBR1P2 AC", {}, {.STOR = 1, .STORF = 2}, {},
         sources([](Int n, Real s) { EBR1P2(1, 2, 2.0, kW * s, 0.1, 30 * kDelt, 0); })},
        {"EBR1P2 DC", {}, {.STOR = 1, .STORF = 2}, {},
         sources([](Int n, Real s) { EBR1P2(1, 3, 2.0, kW * s, 0.1, 30 * kDelt, 1); })},
        {"PHASEACC", {}, {.STORF = 2}, {}, value([](Int n, Real s) { return PHASEACC(x_of(n, s) * 1e4); })},
        {"COUNTER", {.RTCI = 3}, {.STORI = 1, .RTCI = 3}, [] { COUNTER(-2, 2, 1); },
         value([](Int n, Real s) {
             // The second argument is 1 on steps 5, 16, 27 and so on. The third follows the sign
             // of s, so up to the copy the second run drives the counter with both the first and
             // the third argument turned round.
             Int k = 0;
             COUNTER_RUN(x_of(n, s) > 0 ? 1 : -1, n % 11 == 5 ? 1 : 0, s > 0 ? 1 : -1, k);
             return static_cast<Real>(k);
         })},
        {"COUNTER held", {.RTCI = 3}, {.STORI = 1, .RTCI = 3}, [] { COUNTER(-2, 2, 0); },
         value([](Int n, Real s) {
             // Differs from the entry above in the last set-up argument, 0 for 1, and in a first
             // argument that also takes the value 0: an input of -0.5 gives 0, as does any from -1
             // to 0 with both ends, while -2 gives -1.
             Int k = 0;
             COUNTER_RUN(x_of(n, s) > 0 ? 1 : x_of(n, s) < -1 ? -1 : 0, 0, 0, k);
             return static_cast<Real>(k);
         })},
        {"RAMP", {.RTCF = 5}, {.RTCF = 5}, [] { RAMP(-1.0, 2.0, 3.0, -4.0); },
         value([](Int n, Real s) {
             // The four numbers are given once in the begin routine and the call passes just the
             // input. They reach it through the five RTCF words, which is why set-up and call list
             // the same count.
             Real y = 0;
             RAMP_RUN(x_of(n, s), y);
             return y;
         })},
        {"SURGE", {.RTCL = 3, .RTCF = 9}, {.RTCL = 3, .RTCF = 9}, [] { SURGE(-2.0, -1.0, 1.0, 4.0, 2.5); },
         value([](Int n, Real s) {
             // At s = 1 the input runs from about -3 to 8, so it passes over each of the set-up
             // numbers -2, -1, 1 and 4 during a run.
             Real y = 0;
             SURGE_RUN(x_of(n, s), y);
             return y;
         })},
        {"SAWTOOTH", {.RTCF = 2}, {.STORI = 1, .STORF = 1, .RTCF = 2}, [] { SAWTOOTH(1.0, -1.0); },
         value([](Int n, Real s) {
             // There is no input signal here, so s goes into the frequency to make the two runs
             // differ: 800 with s = 1 and 640 with s = -0.6. The state kept at step 15 then
             // differs too, until the copy returns.
             Real y = 0;
             SAWTOOTH_RUN(700.0 + 100.0 * s, y);
             return y;
         })},
        {"TXFER_FUNC", {.RTCF = 7}, {.RTCF = 7}, [] { TXFER_FUNC(-1.0, -2.0, 2.0, 4.0, 0.5, 3.0); },
         value([](Int n, Real s) {
             Real y = 0;
             TXFER_RUN(x_of(n, s), y);
             return y;
         })},
        {"COMPARE", {}, {}, {},
         value([](Int n, Real s) {
             // The first argument goes through 0 to 5, one value a step, so six steps cover each
             // of them against a changing input.
             Int out = 0;
             COMPARE(n % 6, x_of(n, s), 0.5, out);
             return static_cast<Real>(out);
         })},
        {"KESTA_SONON", {}, {.STOR = 1, .STORF = 2}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) { KESTA_SONON(x_of(n, s), 0.5, 6 * kDelt, n % 13 < 9, o); })},
        {"SONON3", {}, {.STOR = 1, .STORF = 2}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) { o[0] = SONON3(x_of(n, s), 6 * kDelt, 1, o[1]); })},
        {"KESTA_BINON", {}, {.STOR = 2, .STORF = 1}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) {
             // The flag is 1 for 14 steps and then 0 for three, at n = 14, 15 and 16 and again
             // from 31, so the call meets both edges of it, with two inputs that are the same wave
             // four steps apart.
             KESTA_BINON(x_of(n, s), 0.5, x_of(n + 4, s), 1.0, n % 17 < 14, o);
         })},
        {"BINON3", {}, {.STOR = 2, .STORF = 1}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) { o[0] = BINON3(x_of(n, s), x_of(n + 4, s), 1, o[1]); })},
        {"KESTA_ZCD", {}, {.STOR = 1}, {}, pair([](Int n, Real s, std::array<Real, 2>& o) { KESTA_ZCD(x_of(n, s), o); })},
        {"IZCD1", {}, {.STOR = 1}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) { o[0] = IZCD1(x_of(n, s), o[1]); })},
        {"ZCDF", {}, {.STOR = 1}, {}, value([](Int n, Real s) { return Real(ZCDF(x_of(n, s))); })},
        {"EDGEMONO", {}, {.STOR = 3}, {},
         value([](Int n, Real s) { return STOR(EDGEMONO(on_of(n, s), 3.5 * kDelt).STOR + kEdgemonoState); })},
        {"FLIPFLOP", {}, {.STOR = 2}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) {
             // The third and fourth arguments are both 1 at n = 0 and at no other step up to 60,
             // so time zero is where they meet. The fifth alternates between 0 and 1, and the two
             // signals come from the input one and two steps ahead.
             Int q = 0, qb = 0;
             FLIPFLOP(on_of(n + 1, s), on_of(n + 2, s), n % 9 == 0, n % 11 == 0, n % 2, q, qb);
             o = {Real(q), Real(qb)};
         })},
        {"PHASEDET", {}, {.STOR = 3}, {},
         value([](Int n, Real s) {
             // The second input is the first one a step ahead, a phase shift of 0.37 rad or about
             // 21 degrees, with the jumps shifted by one step as well.
             Real y = 0;
             PHASEDET(x_of(n, s), x_of(n + 1, s), y);
             return y;
         })},
        {"DELAY", {}, {.STOR = 6}, {}, value([](Int n, Real s) { return DELAY(4 * kDelt, 4, x_of(n, s)); })},
        {"DELAY two samples", {}, {.STOR = 4}, {}, value([](Int n, Real s) { return DELAY(4 * kDelt, 2, x_of(n, s)); })},
        {"DELAY passing", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return DELAY(0.3 * kDelt, 3, x_of(n, s)); })},
        {"DELAYI", {}, {.STOR = 7}, {}, value([](Int n, Real s) { return DELAYI(4 * kDelt, 4, x_of(n, s)); })},
        {"DELAYI two samples", {}, {.STOR = 5}, {}, value([](Int n, Real s) { return DELAYI(4 * kDelt, 2, x_of(n, s)); })},
        {"DELAYI passing", {}, {.STOR = 3}, {}, value([](Int n, Real s) { return DELAYI(4 * kDelt, 0, x_of(n, s)); })},
        {"DELAYS", {}, {.STOR = 5}, {}, value([](Int n, Real s) { return DELAYS(6 * kDelt, 3, x_of(n, s)); })},
        {"DELAYS passing", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return DELAYS(6 * kDelt, 0, x_of(n, s)); })},
        {"SAMPLER", {}, {.STOR = 2}, {}, value([](Int n, Real s) { return SAMPLER(3 * kDelt, x_of(n, s)); })},
        {"TDELAY", {.RTCL = 1, .RTCI = 1, .RTCF = 1}, {.STORI = 1, .STORF = 5, .RTCL = 1, .RTCI = 1, .RTCF = 1},
         [] { TDELAY(0, 4, 8 * kDelt); }, value([](Int n, Real s) { return delayed(TDELAY_RUN, x_of(n, s)); })},
        {"TDELAY interpolated", {.RTCL = 1, .RTCI = 1, .RTCF = 1},
         {.STORI = 1, .STORF = 6, .RTCL = 1, .RTCI = 1, .RTCF = 1}, [] { TDELAY(1, 4, 8 * kDelt); },
         value([](Int n, Real s) { return delayed(TDELAY_RUN, x_of(n, s)); })},
        {"TDELAY passing", {.RTCL = 1, .RTCI = 1, .RTCF = 1}, {.STORI = 1, .STORF = 2, .RTCL = 1, .RTCI = 1, .RTCF = 1},
         [] { TDELAY(0, 0, 8 * kDelt); }, value([](Int n, Real s) { return delayed(TDELAY_RUN, x_of(n, s)); })},
        {"TDELAY2", {.RTCL = 1, .RTCI = 2, .RTCF = 2}, {.STORI = 2, .STORF = 5, .RTCL = 1, .RTCI = 2, .RTCF = 2},
         [] { TDELAY2(0, 4, 0, 8 * kDelt, 1.5); }, value([](Int n, Real s) { return delayed(TDELAY2_RUN, x_of(n, s)); })},
        {"TDELAY2 interpolated", {.RTCL = 1, .RTCI = 2, .RTCF = 2},
         {.STORI = 2, .STORF = 6, .RTCL = 1, .RTCI = 2, .RTCF = 2}, [] { TDELAY2(1, 4, 1, 8 * kDelt, 1.5); },
         value([](Int n, Real s) { return delayed(TDELAY2_RUN, x_of(n, s)); })},
        {"SGEN11 sine", {}, {.STOR = 11}, {}, value([](Int, Real s) { return SGEN11(1, s, 900.0, 0, 1, 30, 2e-4); })},
        {"SGEN11 square", {}, {.STOR = 11}, {}, value([](Int, Real s) { return SGEN11(2, s, 900.0, 0, 0, 30, 0.0); })},
        {"SGEN11 band", {}, {.STOR = 11}, {}, value([](Int, Real s) { return SGEN11(5, s, 300.0, 2, 2, 4, 0.0); })},
        {"SGEN11 band from 1", {}, {.STOR = 11}, {}, value([](Int, Real s) { return SGEN11(3, s, 300.0, 0, 0, 2, 0.0); })},
        {"SGEN11 off", {}, {.STOR = 11}, {}, value([](Int, Real s) { return SGEN11(1, s, 0.0, 0, 0, 2, 0.0); })},
        {"SURGE_IEEE1", {.RTCF = 5}, {.RTCF = 5}, [] { SURGE_IEEE1(1, 0, 0.0, 0.0, 2.0, 4e-4); },
         value([](Int, Real) { return delayed([](const Real&, Real& y) { SURGE_I1_RUN(y); }, 0.0); })},
        {"SURGE_IEEE1 rates", {.RTCF = 5}, {.RTCF = 5}, [] { SURGE_IEEE1(-1, 0, 0.02, 0.5, 2.0, 0.0); },
         value([](Int, Real) { return delayed([](const Real&, Real& y) { SURGE_I1_RUN(y); }, 0.0); })},
        {"ISURGE", {.RTCF = 9}, {.RTCF = 9}, [] { ISURGE(0.5, 400.0, 100.0, 20.0, 2e-4); },
         value([](Int, Real) { return delayed([](const Real&, Real& y) { ISURGE_RUN(y); }, 0.0); })},
        {"ISURGE zero", {.RTCF = 9}, {.RTCF = 9}, [] { ISURGE(0.0, 400.0, 100.0, 20.0, 0.0); },
         value([](Int, Real) { return delayed([](const Real&, Real& y) { ISURGE_RUN(y); }, 0.0); })},
        {"LAG_ER", {}, {.STOR = 8}, {},
         value([](Int n, Real s) { return LAG_ER(2.0, 1e-3 * s, x_of(n, s), 0.5, reset_of(n), enable_of(n)); })},
        {"WASH_ER", {}, {.STOR = 8}, {},
         value([](Int n, Real s) { return WASH_ER(0.01, 1e-3, x_of(n, s), 0.5, reset_of(n), enable_of(n)); })},
        {"LEADLAG_ER", {}, {.STOR = 8}, {},
         value([](Int n, Real s) { return LEADLAG_ER(5e-3, 1e-3, 1.5, x_of(n, s), 0.5, reset_of(n), enable_of(n)); })},
        {"INTEG_ER", {}, {.STOR = 8}, {},
         value([](Int n, Real s) { return INTEG_ER(0.5, -0.1, 0.1, 0.01, x_of(n, s), reset_of(n), enable_of(n)); })},
        {"PI_ER", {}, {.STOR = 9}, {},
         value([](Int n, Real s) { return PI_ER(0.5, 0.01, -2.0, 2.0, 0.5, x_of(n, s), reset_of(n), enable_of(n)); })},
        {"LAG_ERL", {}, {.STORI = 2, .STORF = 5}, {},
         value([](Int n, Real s) {
             // With n % 2 as third argument, resets of both flag values meet both of its values:
             // value 1 at the odd step 7 and the even step 20, value 2 at 9 and 26. The 9.0 lies
             // outside the pair -2.0 and 3.0 that follows it.
             return LAG_ERL(reset_of(n), enable_of(n), n % 2, 2.0, 1e-3, x_of(n, s), 9.0, -2.0, 3.0);
         })},
        {"WASH_ERL", {}, {.STORI = 2, .STORF = 5}, {},
         value([](Int n, Real s) {
             return WASH_ERL(reset_of(n), enable_of(n), n % 2, 2.0, 1e-3, x_of(n, s), 9.0, -2.0, 3.0);
         })},
        {"LEADLAG_ERL", {}, {.STORI = 2, .STORF = 6}, {},
         value([](Int n, Real s) {
             // The fifth argument is 0 on every third step and 1e-3 on the two between, so the
             // branch changes in the middle of a run. The words one branch leaves are what the
             // other finds, and the footprint must be the same for both.
             return LEADLAG_ERL(reset_of(n), enable_of(n), n % 2, 2e-3, n % 3 == 0 ? 0.0 : 1e-3, 2.0, x_of(n, s), 9.0,
                                -2.0, 3.0);
         })},
        {"SIXANG", {}, {}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The first word gets the input and the other five start at zero. The array is passed
             // in place, and all six words are compared afterwards.
             std::array<Real, 6> a{x_of(n, s)};
             SIXANG(n % 2, a);
             out.insert(out.end(), a.begin(), a.end());
         }},
        {"FIRE6", {}, {.STOR = 6, .STORI = 6, .STORF = 6}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // Six signals two steps apart, which is 0.74 rad or about 42 degrees each, with a
             // different second value for each, from 1e-3 to 6e-3, so that mixing up two of the
             // six would change the results.
             std::array<Real, 6> x{}, e{};
             for (int k = 0; k < 6; ++k) {
                 x[k] = x_of(n + 2 * k, s);
                 e[k] = 1e-3 * (k + 1);
             }
             Real sum = 0, avg = 0, least = 0;
             FIRE6(x, e, 0.5, 50.0, sum, avg, least);
             out.insert(out.end(), {sum, avg, least});
         }},
        {"FPULSE", {}, {.STOR = 3, .STORI = 1}, {},
         value([](Int n, Real s) { return Real(FPULSE(on_of(n, s), on_of(n + 3, s), 3, n % 5, 2.5 * kDelt)); })},
        {"FPULSE2", {.RTCI = 1}, {.STOR = 3, .STORI = 1, .RTCI = 1}, [] { FPULSE2_SET(3); },
         pair([](Int n, Real s, std::array<Real, 2>& o) {
             // The 3 that FPULSE gets in each call is given here once by FPULSE2_SET, at the price
             // of one RTCI word. The second result comes back through t and is kept too.
             Int t = 0;
             o[0] = FPULSE2(on_of(n, s), on_of(n + 3, s), n % 5, t, 2.5 * kDelt);
             o[1] = t;
         })},
        {"ZCANGLE", {}, {.STOR = 2, .STORI = 4, .STORF = 2}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // Three results are kept: the return value and the two written through references.
             // The flag n % 10 == 0 is 1 at steps 10 and 20, so the copy of step 15 falls between
             // two such calls.
             Real angle = 0;
             Int valid = 0;
             const Int by_x2 = ZCANGLE(x_of(n, s), x_of(n + 2, s), angle, n % 10 == 0, 50.0, valid);
             out.insert(out.end(), {angle, Real(valid), Real(by_x2)});
         }},
        {"SAMPHOLD free", {}, {.STOR = 5}, {},
         value([](Int n, Real s) { return SAMPHOLD(x_of(n, s), n < 20 ? 3000.0 : 7000.0, 0, 0.0, 0); })},
        {"SAMPHOLD triggered", {}, {.STOR = 5}, {},
         value([](Int n, Real s) { return SAMPHOLD(x_of(n, s), 0.0, on_of(n, s), 0.3 * kDelt, 1); })},
        {"CONVCHAR1", {}, {}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) {
             CONVCHAR1(x_of(n, s), x_of(n + 1, s), 2.0, 0.8, x_of(n + 2, s), 0.05, o[0], o[1]);
         })},
        {"CONVCHAR2", {}, {.STOR = 3}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) {
             // The third argument runs from about -0.3 to 1.9 at s = 1, which takes it below 0.2
             // and above 0.6 and 0.8. The ninth goes in as a magnitude and so never below zero.
             CONVCHAR2(0.3, 0.5, 0.3 + 0.2 * x_of(n, s), 0.2, 0.4, 0.6, 5.0, 0.8, std::fabs(x_of(n + 1, s)), 0.05,
                       o[0], o[1]);
         })},
        {"SVCALLOC", {.RTCF = 3}, {.RTCF = 3}, [] { SVCALLOC(3, 0.12, 1.1, 0.8, 0.9); },
         pair([](Int n, Real s, std::array<Real, 2>& o) { SVCALLOC_RUN(x_of(n, s), 0.1 * x_of(n + 1, s), o[0], o[1]); })},
        {"SVCSUSC", {}, {}, {},
         value([](Int n, Real s) { return SVCSUSC(x_of(n, s), 0.5, 0.2, n % 4 == 0 ? 0.0 : -8.0, 0.7); })},
        {"TABLIN", {}, {}, {},
         value([](Int n, Real s) {
             // The input goes below the first point, -1, and beyond the last, 2, as well as
             // between the points. The first argument takes the values 0 to 3 in turn.
             const std::array<Real, 3> xt{-1.0, 0.0, 2.0}, yt{1.0, -1.0, 3.0};
             return TABLIN(n % 4, xt, yt, x_of(n, s));
         })},
        {"EQUIV", {}, {}, {}, value([](Int n, Real s) { return Real(EQUIV(on_of(n, s), on_of(n + 1, s))); })},
        {"ANDOR", {}, {}, {},
         value([](Int n, Real s) { return Real(ANDOR(on_of(n, s), on_of(n + 1, s), on_of(n + 2, s), 1)); })},
        {"ONDELAY", {}, {.STOR = 1}, {}, value([](Int n, Real s) { return Real(ONDELAY(on_of(n, s), 2.5 * kDelt)); })},
        {"MONOSTAB", {}, {.STOR = 2}, {},
         value([](Int n, Real s) { return STOR(MONOSTAB(on_of(n, s), 2.5 * kDelt).STOR + kMonostabState); })},
        {"PULSEDLY", {}, {.STOR = 3}, {},
         value([](Int n, Real s) { return PULSEDLY(2 * kDelt, 3 * kDelt, x_of(n, s), 0.5, -1.0, 1.0); })},
        {"ONOFFDLY", {}, {.STORI = 1, .STORF = 1}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) {
             // The fifth argument is 1 at time zero and 2 at every later step, so both tests,
             // which start at step 0, give the block its first call with the other value.
             Int out = 0;
             o[0] = ONOFFDLY(on_of(n, s), on_of(n + 3, s), 2 * kDelt, 3 * kDelt, n == 0 ? 1 : 2, out);
             o[1] = out;
         })},
        {"HYSTIMER", {}, {.STOR = 3}, {},
         value([](Int n, Real s) { return Real(HYSTIMER(on_of(n, s), on_of(n + 2, s), 5 * kDelt, 0.0, 0)); })},
        {"RMSF", {}, {.STOR = 3}, {}, value([](Int n, Real s) { return RMSF(x_of(n, s), 0.01); })},
        {"RMS3", {}, {}, {}, value([](Int n, Real s) { return RMS3(x_of(n, s), x_of(n + 1, s), x_of(n + 2, s)); })},
        {"VPP3", {}, {.STOR = 2}, {}, value([](Int n, Real s) { network_inputs(n, s); return VPP3(1, 1, 2, 0, 0.01); })},
        {"PEAKHOLD", {}, {.STOR = 4}, {}, value([](Int n, Real s) { return PEAKHOLD(x_of(n, s), 3.0 * s); })},
        {"VMAGF 1", {}, {.STOR = 35}, {},
         value([](Int n, Real s) { network_inputs(n, s); Real y; VMAGF(1, 2, 3, 1, 1.0, 2.0, kW, y); return y; })},
        {"VMAGF 2", {}, {.STOR = 35}, {},
         value([](Int n, Real s) { network_inputs(n, s); Real y; VMAGF(1, 2, 3, 1, 2.0, 2.0, kW, y); return y; })},
        {"CRMSX", {}, {.STOR = 10}, {}, value([](Int n, Real s) { return CRMSX(x_of(n, s), 1e-3, 1000.0, 1e-4); })},
        {"CRMSV", {}, {.STOR = 10}, {}, value([](Int n, Real s) { network_inputs(n, s); return CRMSV(1, 1, 2, 1e-3, 1000.0, 0.0); })},
        {"CRMSN", {}, {.STOR = 10}, {}, value([](Int n, Real s) { network_inputs(n, s); return CRMSN(1, 1, 0, 1e-3, 1000.0, 0.0); })},
        {"CRMS11", {}, {.STOR = 11}, {}, value([](Int n, Real s) { network_inputs(n, s); return CRMS11(1, 3, 1e-3, 1000.0, 0.0); })},
        {"THD", {}, {}, {},
         value([](Int n, Real s) {
             // The ratios start at zero in each call, so ratio[1] has a value whatever n % 2
             // selects; adding it to the return value covers both results with one number.
             const Real mag[3] = {x_of(n, s), 0.5, 0.2};
             Real ratio[3] = {};
             return THD(3, n % 2, mag, ratio) + ratio[1];
         })},
        {"SAMPCLK", {}, {.STORI = 2, .STORF = 2}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             Real frac = 0;
             Int ne = 0, k = 0;
             SAMPCLK(8, 1000.0, frac, ne, k);
             out.insert(out.end(), {frac, Real(ne), Real(k)});
         }},
        {"SAMPINT", {}, {.STORF = 2}, {},
         value([](Int n, Real s) { Real y; SAMPINT(n % 3 == 0 ? 1 : 0, 0.4, x_of(n, s), y); return y; })},
        {"MOVAVG", {}, {.STORF = 5}, {}, value([](Int n, Real s) { Real y; MOVAVG(n % 5, 4, x_of(n, s), 1.0, y); return y; })},
        {"SRMSX", {}, {.STORI = 2, .STORF = 5 + 8}, {},
         value([](Int n, Real s) { Real y; SRMSX(8, 1000.0, x_of(n, s), 2.0, 0.5, y); return y; })},
        {"SRMS3 a sample a step", {}, {.STORI = 2, .STORF = 5 + 20}, {},
         value([](Int n, Real s) { Real y; SRMS3(64, x_of(n, s), x_of(n + 1, s), x_of(n + 2, s), 1000.0, 1.0, 0.0, y); return y; })},
        {"SRMSLL", {}, {.STORI = 2, .STORF = 5 + 8}, {},
         value([](Int n, Real s) { network_inputs(n, s); Real y; SRMSLL(8, 1, 1, 2, 3, 1000.0, 1.0, 0.5, y); return y; })},
        {"PHASEZC", {}, {.STOR = 10}, {}, value([](Int n, Real s) { return PHASEZC(x_of(n, s), 10.0, 2000.0, 3.0); })},
        {"PHASE3", {}, {}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // These have no starting value, so the call has to write both at every step. An
             // output left alone would bring an indeterminate value into the comparison. The same
             // holds for every entry that declares its results without one.
             Real r1, r2;
             out.push_back(PHASE3(x_of(n, s), x_of(n + 1, s), x_of(n + 2, s), x_of(n + 3, s), 0.0, 1.0, r1, r2));
             out.insert(out.end(), {r1, r2});
         }},
        {"ANGLE3PH", {}, {.STORI = 4, .STORF = 11}, {},
         value([](Int n, Real s) { Real a; ANGLE3PH(1, n % 2, x_of(n, s), x_of(n + 1, s), x_of(n + 2, s), 1e-3, 1000.0, a); return a; })},
        {"ANGLE1PH", {}, {.STORI = 4, .STORF = 13}, {},
         value([](Int n, Real s) { Real a; ANGLE1PH(0, 1, x_of(n, s), 1e-3, 1000.0, a); return a; })},
        {"P3PH3", {}, {.STOR = 3}, {}, value([](Int n, Real s) { network_inputs(n, s); return P3PH3(1, 1, 2, 3, 0.01, 0); })},
        {"Q3PH3 reversed", {}, {.STOR = 3}, {}, value([](Int n, Real s) { network_inputs(n, s); return Q3PH3(1, -1, 2, 3, 0.0, 1); })},
        {"P3PH2", {}, {.STOR = 2}, {}, value([](Int n, Real s) { network_inputs(n, s); return P3PH2(1, 1, 2, 3, 0, 0, 0, 0.01); })},
        {"Q3PH2", {}, {.STOR = 2}, {}, value([](Int n, Real s) { network_inputs(n, s); return Q3PH2(1, 1, 2, 3, 0, 0, 0, 0.01); })},
        {"PQVI1PH", {}, {.STOR = 13, .STORF = 2}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             network_inputs(n, s);
             // The call returns the positions of its blocks, and the four results are read from
             // the families at fixed offsets from them, as EDGEMONO and MONOSTAB do above. STOR
             // holds two of them and STORF the other two.
             const Blocks b = PQVI1PH(1, 1, -2, 0.01);
             out.insert(out.end(), {STOR(b.STOR + kPqviVrms), STOR(b.STOR + kPqviIrms), STORF(b.STORF + kPqviP),
                                    STORF(b.STORF + kPqviQ)});
         }},
        {"PLLSIN", {}, {.STOR = 3}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The three results are added as f, th, err in this entry and in the PLL entries
             // below, though the calls below take them in the order th, err, f.
             Real f, th, err;
             PLLSIN(x_of(n, s), x_of(n + 2, s), x_of(n + 4, s), 100.0, 2500.0, 2.0, 50.0, f, th, err);
             out.insert(out.end(), {f, th, err});
         }},
        {"PLLATN50 locking", {}, {.STOR = 3}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The last number before the results, 10 * kDelt, lies inside the run and before the
             // copy of step 15; PLLATN20 below gets -1.0 there. The two entries so take both sides
             // of a time test with the same three STOR words.
             Real f, th, err;
             PLLATN50(x_of(n, s), x_of(n + 2, s), x_of(n + 4, s), 100.0, 2500.0, 0.0, 50.0, 0.1, 10 * kDelt, th, err, f);
             out.insert(out.end(), {f, th, err});
         }},
        {"PLLATN20", {}, {.STOR = 3}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             Real f, th, err;
             PLLATN20(x_of(n, s), x_of(n + 2, s), x_of(n + 4, s), 100.0, 2500.0, 2.0, 50.0, 0.0, -1.0, th, err, f);
             out.insert(out.end(), {f, th, err});
         }},
        {"PLLRUN locking", {.RTCF = 2}, {.STORF = 2, .RTCF = 2}, [] { PLLSET(2.0, 50.0); },
         [](Int n, Real s, std::vector<Real>& out) {
             // The same inputs as the entries above, but with 2.0 and 50.0 given in the begin
             // routine by PLLSET. The state therefore lies in two STORF words and the settings in
             // two RTCF words.
             Real f, th, err;
             PLLRUN(x_of(n, s), x_of(n + 2, s), x_of(n + 4, s), 100.0, 2500.0, 0.1, 10 * kDelt, 1.2, 0.8, th, err, f);
             out.insert(out.end(), {f, th, err});
         }},
        {"PLLRUN band refused", {.RTCF = 2}, {.STORF = 2, .RTCF = 2}, [] { PLLSET(0.0, 50.0); },
         [](Int n, Real s, std::vector<Real>& out) {
             // Goes with a first set-up number of 0.0 and a last pair of 1.0 and 0.0 where the
             // entry above has 1.2 and 0.8. The footprint must not change even so.
             Real f, th, err;
             PLLRUN(x_of(n, s), x_of(n + 2, s), x_of(n + 4, s), 100.0, 2500.0, 0.0, -1.0, 1.0, 0.0, th, err, f);
             out.insert(out.end(), {f, th, err});
         }},
        {"FFT_SEQCOMP", {}, {}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // Six vectors of three words, built anew for each call since the call gets them in
             // place. The first word of each follows the input and the others are fixed, while the
             // second argument goes through 0 to 3.
             std::vector<Real> m[3], a[3];
             for (Int k = 0; k < 3; ++k) {
                 m[k] = {x_of(n + k, s), 0.0, 1.0};
                 a[k] = {x_of(n + 3 + k, s), 0.0, 2.0 * k};
             }
             FFT_SEQCOMP(3, n % 4, m[0], m[1], m[2], a[0], a[1], a[2]);
             for (Int k = 0; k < 3; ++k) {
                 out.insert(out.end(), m[k].begin(), m[k].end());
                 out.insert(out.end(), a[k].begin(), a[k].end());
             }
         }},
        {"FFT_FREQ", {}, {.STOR = 2}, {},
         value([](Int n, Real s) {
             // The first argument is a flag that is also 0 and 2 at times, so steps without a
             // measurement are covered. The input times 20 runs from about -60 to 160 at s = 1 and
             // crosses zero.
             Real f;
             FFT_FREQ(enable_of(n), n % 3, 20.0 * x_of(n, s), 1000.0, f);
             return f;
         })},
        {"FWAV22", {}, {.STOR = 22}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             Real f, w, dw, v;
             FWAV22(x_of(n, s), x_of(n + 2, s), x_of(n + 4, s), 1.0, kW, 1.0, f, w, dw, v);
             out.insert(out.end(), {f, w, dw, v});
         }},
        {"FWAV22 held", {}, {.STOR = 22}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // Differs from the entry above in the sixth argument alone, 0.0 for 1.0, and must
             // still take all 22 words.
             Real f, w, dw, v;
             FWAV22(x_of(n, s), x_of(n + 2, s), x_of(n + 4, s), 1.0, kW, 0.0, f, w, dw, v);
             out.insert(out.end(), {f, w, dw, v});
         }},
        {"FWAV22_RUN", {.RTCF = 7}, {.STORI = 7, .STORF = 15, .RTCF = 7}, [] { FWAV22_SET(1.0, 50.0, 1.0); },
         [](Int n, Real s, std::vector<Real>& out) {
             // The same three signals as the two entries above, passed as an array, with the fixed
             // settings moved to FWAV22_SET in the begin routine. The STOR words give way to STORI
             // and STORF words plus seven of RTCF.
             const Real ph[3] = {x_of(n, s), x_of(n + 2, s), x_of(n + 4, s)};
             Real w, dw, vpu;
             FWAV22_RUN(ph, w, dw, vpu);
             out.insert(out.end(), {w, dw, vpu});
         }},
        {"ON_LINE_FFT filtered", {}, {.STOR = 4 * 7 + 55, .STORF = 1}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The STOR count is 4 words a harmonic plus 55, so 83 for 7 harmonics. The arrays
             // belong to this one call and start at zero, so a result the call does not write
             // again shows up as zero and not as the value of an earlier step.
             std::array<Real, 7> mag{}, ph{};
             Int k = 0;
             Real dc = 0;
             ON_LINE_FFT(1, 0, 7, 1, 0, 1000.0 + 10.0 * s, x_of(n, s), k, mag, ph, dc);
             out.insert(out.end(), {Real(k), mag[0], ph[2], mag[6], dc});
         }},
        {"ON_LINE_FFT 255 harmonics", {}, {.STOR = 4 * 255 + 55, .STORF = 1}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The same rule at a large size: 4 * 255 + 55 = 1075 STOR words. One word from the
             // start, the middle and the end of the results stands for the rest, to keep the
             // comparison short.
             std::array<Real, 255> mag{}, ph{};
             Int k = 0;
             Real dc = 0;
             ON_LINE_FFT(0, 3, 255, 0, 0, 38.0 + s, x_of(n, s), k, mag, ph, dc);
             out.insert(out.end(), {Real(k), mag[0], ph[100], mag[254], dc});
         }},
        {"FFT_MAGPH", {}, {}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // Seven harmonics are what 16 samples allow below half the sampling rate: 16 / 2 - 1
             // = 7. All 16 words are filled before the call, so the array needs no starting value.
             std::array<Real, 16> x;
             for (Int k = 0; k < 16; ++k) x[k] = x_of(n + k, s);
             std::array<Real, 7> mag{}, ph{};
             Real dc = 0;
             FFT_MAGPH(x, 7, mag, ph, dc);
             out.insert(out.end(), {mag[0], ph[1], dc});
         }},
        {"FFT_FILTCORR", {}, {}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // Both arrays are set anew since the call gets them in place. All phases start equal,
             // so a difference between ph[0] and ph[6] afterwards comes from the call.
             std::array<Real, 7> mag{1, 1, 1, 1, 1, 1, 1}, ph{};
             ph.fill(x_of(n, s));
             FFT_FILTCORR(7, mag, ph);
             out.insert(out.end(), {mag[6], ph[0], ph[6]});
         }},
        {"TFDN10", {}, {.STORF = 2 * 2 + 2 * 2 + 2}, {},
         value([](Int n, Real s) {
             // The STORF count is N * N + 2 * N + 2, here 10 for N = 2; the filter entries below
             // follow the same rule with 26, 50 and 17 words for N = 4, 6 and 3. The coefficients
             // hang on s and the sixth argument is 1 on the first step and at 3, 13, 23 and so on.
             // Whatever the call keeps from the coefficients at step 13 therefore has to come back
             // with the copy.
             std::array<Real, 3> b{1.0, 0.5 * s, 0.0}, a{1.0, 2e-3 * s, 1e-6};
             const std::array<Real, 2> x0{0.1, 0.0};
             Real y = 0;
             TFDN10(2, b, a, x0, n % 5 == 4 ? 0 : 1, FIRSTSTEP || n % 10 == 3 ? 1 : 0, x_of(n, s), y);
             return y;
         })},
        {"TFDN10 N=0", {}, {.STORF = 2}, {},
         value([](Int n, Real s) {
             // The smallest size: one coefficient each, no starting state, and the rule N * N + 2
             // * N + 2 leaves 2 words.
             std::array<Real, 1> b{s}, a{4.0};
             Real y = 0;
             TFDN10(0, b, a, {}, 1, FIRSTSTEP ? 1 : 0, x_of(n, s), y);
             return y;
         })},
        {"FILTER_RUN low-pass", {}, {.STOR = 25, .STORF = 4 * 4 + 2 * 4 + 2}, {},
         value([](Int n, Real s) { Real y; FILTER_RUN(4, 500.0 + (n > 20 ? 10.0 * s : 0.0), 1.0, 0.5, 2, 1, 1, x_of(n, s), y); return y; })},
        {"FILTER_RUN band-stop", {}, {.STOR = 25, .STORF = 6 * 6 + 2 * 6 + 2}, {},
         value([](Int n, Real s) { Real y; FILTER_RUN(6, 300.0, 1.5 + (n > 25 ? s : 0.0), 0.0, 1, 4, 1, x_of(n, s), y); return y; })},
        {"TFDN10_SCALE", {}, {.STOR = 56, .STORF = 3 * 3 + 2 * 3 + 2}, {},
         value([](Int n, Real s) {
             // The coefficients 1, 2, 2, 1 are the third-order Butterworth polynomial and read the
             // same from either end. The first starting state is not zero, so the output depends
             // on it from time zero.
             const std::array<Real, 4> b{1.0, 0.0, 0.0, 0.0}, a{1.0, 2.0, 2.0, 1.0};
             const std::array<Real, 3> x0{0.2, 0.0, 0.0};
             Real y = 0;
             TFDN10_SCALE(3, b, a, x0, 1, n > 30 ? 2000.0 * s : 2000.0, x_of(n, s), y);
             return y;
         })},
        {"FILN15", {}, {}, {},
         pair([](Int n, Real s, std::array<Real, 2>& o) { FILN15(40.0 + s, 90.0 + n, o[0], o[1]); })},
        {"CHLPFN", {}, {}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The order goes 2, 4, 6, 8 with n % 4, and the two type arguments go with it as (1,
             // 1), (2, 2), (1, 3) and (2, 4). Eleven words hold a polynomial up to order 10. They
             // start at zero, so den[4] has a value even at order 2.
             std::array<Real, 11> den{}, num{};
             CHLPFN(2 + 2 * (n % 4), 1.0, 100.0 * (2.0 + s), 2.0, 1 + n % 2, 1 + n % 4, den, num);
             out.insert(out.end(), {den[0], den[4], num[0], num[2]});
         }},
        {"LPHP_XFORM", {}, {}, {},
         [](Int n, Real s, std::vector<Real>& out) {
             // The second argument stays well above zero, between about 45 and 58 for both values
             // of s. The polynomials are changed in place, so they are written anew for each call.
             std::array<Real, 3> den{1.0, 1.4, 1.0}, num{1.0, 0.0, 0.0};
             LPHP_XFORM(2, 50.0 + x_of(n, s), 1 + n % 3, den, num);
             out.insert(out.end(), {den[0], den[2], num[2]});
         }},
        {"POLY_ROOTS", {}, {}, {},
         value([](Int n, Real s) {
             // A conjugate pair, so the product has real coefficients: s^2 + 2 s + (1 + x^2). With
             // x = 5 these are 1, 2 and 26.
             const std::array<Complex, 2> r{Complex(-1.0, x_of(n, s)), Complex(-1.0, -x_of(n, s))};
             std::array<Real, 11> p{};
             POLY_ROOTS(r, 2, p);
             return p[0] + p[1];
         })},
        {"POLY_QUADS", {}, {}, {},
         value([](Int n, Real s) {
             const std::array<Complex, 1> c2{Complex(1.0)}, c1{Complex(x_of(n, s))}, c0{Complex(2.0)};
             std::array<Real, 11> p{};
             POLY_QUADS(c2, c1, c0, 1, p);
             return p[1];
         })},
        {"MATINV_LD", {}, {}, {},
         value([](Int n, Real s) {
             // The determinant is 2 * 3 - x * 1 = 6 - x in either storage order: 1 at step 0,
             // where x is 5, and about -0.57 at step 7. The matrix has no inverse at x = 6, so
             // keep that value in mind when changing the input signal.
             const std::array<Real, 4> a{2.0, x_of(n, s), 1.0, 3.0};
             std::array<Real, 4> b{};
             MATINV_LD(a, 2, 2, b);
             return b[0] + b[3];
         })},
        {"POLY6_FILT", {}, {.STOR = 49}, {},
         value([](Int n, Real s) {
             // The last argument goes -1, 0, 1 in turn, so each of the three follows on the state
             // left by another, and the 49 STOR words must do for all.
             const auto& c = kButterworth6;
             return POLY6_FILT(x_of(n, s), 2000.0 + 100.0 * s, c[0], c[1], c[2], c[3], c[4], c[5], c[6], n % 3 - 1);
         })},
    };
    return v;
}

// The words of the run-state families before a call, to find what it wrote outside
// the blocks it took.
class RunWords {
public:
    // Copies every word and not just those near the pointers, because a stray write can land
    // anywhere in a family. The object must be made before the call it is to watch.
    RunWords() : stor_(copy(STOR)), storf_(copy(STORF)), stori_(copy(STORI)), storl_(copy(STORL)) {}

    // The first word changed outside the blocks between the pointers a and b, as
    // "NAME(i)"; empty when there is none. NEXC counts the words used, the other
    // pointers name the next free word.
    std::string stray(const Blocks& a, const Blocks& b) const {
        // With the STOR pointer going from 10 to 12 the call owns words 11 and 12; with the STORF
        // pointer going from 10 to 12 it owns words 10 and 11. If a pointer did not move, the
        // range ends before it begins, so every word of that family counts as outside.
        for (const std::string& s :
             {first(STOR, stor_, a.STOR + 1, b.STOR), first(STORF, storf_, a.STORF, b.STORF - 1),
              first(STORI, stori_, a.STORI, b.STORI - 1), first(STORL, storl_, a.STORL, b.STORL - 1)}) {
            // The families are taken in the order above and the first hit is returned, so a call
            // that strays in two of them is reported for one.
            if (!s.empty()) return s;
        }
        return "";
    }

private:
    template <class T>
    static std::vector<T> copy(Family<T>& f) {
        // The vector owns its words, so it keeps the old values while the family goes on changing.
        const auto w = f.all();
        return {w.begin(), w.end()};
    }
    // Words from `from` to `to` belong to the call.
    template <class T>
    static std::string first(Family<T>& f, const std::vector<T>& before, Int from, Int to) {
        const auto w = f.all();
        // Looks through the family as it is now against the earlier copy, index by index. This
        // relies on the family having the same size as when the copy was made.
        for (std::size_t i = 0; i < w.size(); ++i) {
            const auto n = static_cast<Int>(i) + 1;
            // Compares bits, not values: a change from 0.0 to -0.0 is found, and an untouched NaN
            // is not taken for a change. A stray write of the same bits leaves no trace here.
            if ((n < from || n > to) && std::memcmp(&w[i], &before[i], sizeof(T)) != 0) {
                return std::string(f.name()) + "(" + std::to_string(n) + ")";
            }
        }
        return "";
    }
    std::vector<Real> stor_, storf_;
    std::vector<Int> stori_;
    std::vector<Logical> storl_;
};

// Nodes and branches 1 to 3 exist because the source and meter entries name them, each branch
// going from its node to 0. All sites run in one model, so the dimensions must hold the sum of
// their blocks; a large new entry may need more room.
ModelNet three_branches() {
    return {.nodes = 3, .branches = {" 1 0 RE 1.0 0.0\n 2 0 RE 1.0 0.0\n 3 0 RE 1.0 0.0\n"}, .dimensions = kControlDims};
}

// Every site's set-up in the begin routine and its call in the dynamics pass; for
// the steps up to `until` the inputs are scaled by s; after the output pass of that
// step `after` runs.
struct SiteRun {
    // Read as out[site][step][value]. Step 0 is included, so a run of nsteps steps leaves nsteps +
    // 1 lists for each site.
    std::vector<std::vector<std::vector<Real>>> out;  // per site, per step
    ModelRun run;
};
// Both runs of the copy test go through here and differ just in s and in what after does. The
// outputs are gathered through references to r while c.run works, so r is complete when it
// returns.
SiteRun run_sites(const std::vector<Site>& v, Int nsteps, Real s, Int until, const std::function<void()>& after) {
    SiteRun r;
    r.out.resize(v.size());
    ModelCase c(three_branches());
    // Goes through the sites in table order, as the dynamics pass does, so that the n-th run part
    // meets the words of the n-th set-up.
    c.begin([&] {
        for (const Site& site : v) {
            if (site.setup) site.setup();
        }
    });
    c.dynamics([&] {
        SETCOMPID(1, 1);
        // Step until still gets the scaled inputs and until + 1 is the first with the common ones.
        // With until = 15 and s = -0.6, step 15 uses -0.6 and step 16 uses 1.0.
        const Real scale = NSTEP <= until ? s : 1.0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            std::vector<Real> o;
            v[k].call(NSTEP, scale, o);
            r.out[k].push_back(o);
        }
    });
    // Runs once, when all calls of that step have been made, so a copy taken or put back here
    // stands for the state at the end of the step.
    c.each_step([&] {
        if (NSTEP == until && after) after();
    });
    r.run = c.run(nsteps);
    return r;
}

// One run of 40 steps does the checks: pointers are read before and after each set-up and each
// call, and the difference is held against the table. The results are gathered during the run and
// judged after it, apart from the check for finite outputs.
TEST(ControlContract, EveryCallTakesItsFixedBlocksAtTimeZeroAndLaterInEveryBranch) {
    const std::vector<Site> v = sites();
    std::vector<std::vector<Footprint>> setup(v.size()), calls(v.size());
    std::vector<std::string> stray(v.size());  // the first word written outside the blocks
    ModelCase c(three_branches());
    c.begin([&] {
        for (std::size_t k = 0; k < v.size(); ++k) {
            const Blocks before = pointer_values();
            if (v[k].setup) v[k].setup();
            setup[k].push_back(moved(before, pointer_values()));
        }
    });
    c.dynamics([&] {
        for (std::size_t k = 0; k < v.size(); ++k) {
            std::vector<Real> o;
            const Blocks before = pointer_values();
            // Must stand between the pointer reading and the call: made later, it would already
            // contain the writes it is to find.
            const RunWords words;
            v[k].call(NSTEP, 1.0, o);
            const Blocks after = pointer_values();
            calls[k].push_back(moved(before, after));
            const std::string w = words.stray(before, after);
            // Keeps the first stray word for each site with its step, since later ones may only
            // repeat it.
            if (stray[k].empty() && !w.empty()) stray[k] = w + " at step " + std::to_string(NSTEP);
            for (Real y : o) EXPECT_TRUE(std::isfinite(y)) << v[k].name << " step " << NSTEP;
        }
    });
    const ModelRun r = c.run(40);
    // A stopped run leaves the lists below short, so the test ends here and shows the messages of
    // the run.
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    for (std::size_t k = 0; k < v.size(); ++k) {
        SCOPED_TRACE(v[k].name);
        ASSERT_EQ(setup[k].size(), 1u);
        EXPECT_TRUE(setup[k][0] == v[k].setup_fp);
        // Steps 0 to 40 make 41 calls. An ASSERT leaves the whole test, so the sites after a
        // failing one are not judged, while a wrong footprint or a stray word lets the loop go on.
        ASSERT_EQ(calls[k].size(), 41u);
        for (std::size_t n = 0; n < calls[k].size(); ++n) EXPECT_TRUE(calls[k][n] == v[k].fp) << "step " << n;
        EXPECT_EQ(stray[k], "");
    }
}

TEST(ControlContract, ContinuingFromACopyOfTheFamiliesGivesTheSameBits) {
    // The uninterrupted run copies every family after step 15. The second run takes
    // other inputs up to step 15, so whatever a routine kept outside the families
    // differs, then gets the copy back and continues with the first run's inputs.
    const std::vector<Site> v = sites();
    // At step 15 the delay lines, at most 8 time steps long, have passed on stored samples, while
    // the 30-step source ramps are still rising. That leaves 45 steps to compare, from 16 to 60.
    constexpr Int kCopyAt = 15, kSteps = 60;
    FamilyImage image;
    const SiteRun whole = run_sites(v, kSteps, 1.0, kCopyAt, [&] { image.take(); });
    ASSERT_FALSE(whole.run.stopped) << whole.run.out;
    // Shows that the copy was really made; without it the second run would have nothing to put
    // back.
    ASSERT_FALSE(image.empty());
    // The factor -0.6 changes the size and also the sign, so each logic signal made by on_of is
    // turned round wherever the input is not zero. State held as flags or counts then differs as
    // well as state held as reals.
    const SiteRun resumed = run_sites(v, kSteps, -0.6, kCopyAt, [&] { image.put_back(); });
    ASSERT_FALSE(resumed.run.stopped) << resumed.run.out;
    for (std::size_t k = 0; k < v.size(); ++k) {
        SCOPED_TRACE(v[k].name);
        ASSERT_EQ(whole.out[k].size(), static_cast<std::size_t>(kSteps + 1));
        ASSERT_EQ(resumed.out[k].size(), whole.out[k].size());
        // Starts one step after the copy: step 15 itself was run with the other inputs in the
        // second run, so its outputs are allowed to differ.
        for (Int n = kCopyAt + 1; n <= kSteps; ++n) {
            const auto& a = whole.out[k][static_cast<std::size_t>(n)];
            const auto& b = resumed.out[k][static_cast<std::size_t>(n)];
            ASSERT_EQ(a.size(), b.size());
            // Bits are compared because == would accept -0.0 for 0.0 and reject two equal NaN
            // words.
            for (std::size_t j = 0; j < a.size(); ++j) ASSERT_EQ(std::memcmp(&a[j], &b[j], sizeof(Real)), 0) << "step " << n;
        }
    }
    // The inputs of the second run did make a difference before the copy came back.
    EXPECT_NE(whole.out[2][kCopyAt], resumed.out[2][kCopyAt]);
}

}  // namespace
}  // namespace kesta::test
