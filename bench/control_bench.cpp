// Control blocks in a test case: 10,000 block calls (whole rounds of the mix) in the
// dynamics pass of every step, run through the case table like a generated module's
// calls (the set-up parts of the paired blocks in the begin routine). Only the
// calls of the steps after time zero are timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "models/control/antialias.hpp"
#include "models/control/classic.hpp"
#include "models/control/convaids.hpp"
#include "models/control/delays.hpp"
#include "models/control/enabled.hpp"
#include "models/control/fftseq.hpp"
#include "models/control/filters.hpp"
#include "models/control/firing.hpp"
#include "models/control/generators.hpp"
#include "models/control/logic.hpp"
#include "models/control/meters.hpp"
#include "models/control/onlinefft.hpp"
#include "models/control/phase.hpp"
#include "models/control/pll.hpp"
#include "models/control/power.hpp"
#include "models/control/sampled.hpp"
#include "models/control/sector.hpp"
#include "models/control/switching.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"
#include "timedcase.hpp"

namespace kesta {
namespace {

// The blocks of the mix, one line each; the calls go round the mix in this order.
struct BlockCall {
    // Used only for the row's label, which run_blocks joins together in mix order. A new name
    // changes the report and nothing that is run or timed.
    const char* name;
    // A plain function pointer: the table lambdas capture nothing, so they convert to it and the
    // tables can be constexpr. Each returns one Real even where the block has several outputs,
    // because run_blocks adds up what comes back, and that sum ties the call to a result the
    // optimiser has to keep.
    Real (*call)(const Real& x);
    // dimensions() multiplies these by the number of rounds and sizes the whole case from them. A
    // count that is too low for one block therefore leaves the shared total short, and with many
    // rounds the shortfall is multiplied as well.
    Footprint fp;               // words per call (the set-up's constants included)
    // Stays null for a block that needs no set-up, and run_blocks tests for that before calling.
    // Where it is given, it runs in the begin routine once for every later call of the block
    // within a step, so each call has a set-up of its own.
    void (*setup)() = nullptr;  // the set-up part of a paired block
};
// A logic signal of the input.
Int on(const Real& x) { return x > 0.0 ? 1 : 0; }
// The mix holds 70 blocks. A new entry needs its words in fp and, for a paired block, its set-up
// function; the size, the number of rounds, the DIMENSIONS text and the label then follow by
// themselves. Set-ups and calls both walk the table from top to bottom, so the paired blocks come
// up in the same order in the begin routine as in each dynamics pass. Arguments other than x are
// mostly constants, which keeps the cost of preparing a call small beside the block itself.
constexpr BlockCall kMix[] = {
    {"REALPOLE", [](const Real& x) { return REALPOLE(1.0, 0.01, x); }, {.STOR = 2}},
    {"LEADLAG", [](const Real& x) { return LEADLAG(0.05, 0.01, 1.0, x); }, {.STOR = 2}},
    {"PICTRL", [](const Real& x) { return PICTRL(2.0, 0.01, -1.0, 1.0, 0.0, x); }, {.STOR = 3}},
    {"RATELIM", [](const Real& x) { return RATELIM(200.0, 200.0, x); }, {.STOR = 3}},
    {"SECORD", [](const Real& x) { return SECORD(1, 1.0, 0.7, 314.159, x); }, {.STOR = 5}},
    {"KESTA_SONON", [](const Real& x) { Real o[2]; KESTA_SONON(x, 0.5, 1e-3, 1, o); return o[0] + o[1]; }, {.STOR = 1, .STORF = 2}},
    {"KESTA_BINON", [](const Real& x) { Real o[2]; KESTA_BINON(x, 0.5, x, -0.5, 1, o); return o[0] + o[1]; }, {.STOR = 2, .STORF = 1}},
    {"KESTA_ZCD", [](const Real& x) { Real o[2]; KESTA_ZCD(x, o); return o[0] + o[1]; }, {.STOR = 1}},
    {"EDGEMONO", [](const Real& x) { return STOR(EDGEMONO(on(x), 1e-3).STOR + kEdgemonoState); }, {.STOR = 3}},
    {"FLIPFLOP", [](const Real& x) { Int q, qb; FLIPFLOP(1, 0, 0, on(-x), on(x), q, qb); return Real(q); }, {.STOR = 2}},
    {"PHASEDET", [](const Real& x) { Real y; PHASEDET(x, x - 0.1, y); return y; }, {.STOR = 3}},
    {"LAG_ER", [](const Real& x) { return LAG_ER(1.0, 0.01, x, 0.0, 0, on(x + 0.9)); }, {.STOR = 8}},
    {"WASH_ER", [](const Real& x) { return WASH_ER(1.0, 0.01, x, 0.0, 0, 1); }, {.STOR = 8}},
    {"LEADLAG_ER", [](const Real& x) { return LEADLAG_ER(0.05, 0.01, 1.0, x, 0.0, 0, 1); }, {.STOR = 8}},
    {"INTEG_ER", [](const Real& x) { return INTEG_ER(0.0, -1.0, 1.0, 0.01, x, 0, 1); }, {.STOR = 8}},
    {"PI_ER", [](const Real& x) { return PI_ER(2.0, 0.01, -1.0, 1.0, 0.0, x, 0, 1); }, {.STOR = 9}},
    {"LAG_ERL", [](const Real& x) { return LAG_ERL(0, on(x + 0.9), 1, 1.0, 0.01, x, 0.0, -0.5, 0.5); }, {.STORI = 2, .STORF = 5}},
    {"WASH_ERL", [](const Real& x) { return WASH_ERL(0, 1, 0, 1.0, 0.01, x, 0.0, 0.0, 0.0); }, {.STORI = 2, .STORF = 5}},
    {"LEADLAG_ERL", [](const Real& x) { return LEADLAG_ERL(0, 1, 1, 0.05, 0.01, 1.0, x, 0.0, -1.0, 1.0); }, {.STORI = 2, .STORF = 6}},
    {"FIRE6", [](const Real& x) { const Real v[6] = {x, -x, x - 0.5, 0.5 - x, x + 0.5, -0.5 - x}, e[6] = {1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3}; Real s, a, m; FIRE6(v, e, 0.0, 50.0, s, a, m); return s; }, {.STOR = 6, .STORI = 6, .STORF = 6}},
    {"FPULSE2", [](const Real& x) { Int t; return Real(FPULSE2(on(x), on(-x), 1, t, 1e-3)); }, {.STOR = 3, .STORI = 1, .RTCI = 1}, [] { FPULSE2_SET(3); }},
    {"ZCANGLE", [](const Real& x) { Real a; Int v; ZCANGLE(x, x - 0.2, a, 1, 50.0, v); return a; }, {.STOR = 2, .STORI = 4, .STORF = 2}},
    {"SAMPHOLD", [](const Real& x) { return SAMPHOLD(x, 3000.0, 0, 0.0, 0); }, {.STOR = 5}},
    {"CONVCHAR2", [](const Real& x) { Real a, b; CONVCHAR2(0.3, 0.5, 0.3 + 0.2 * x, 0.2, 0.4, 0.6, 5.0, 0.8, 0.2, 0.05, a, b); return a + b; }, {.STOR = 3}},
    {"SVCALLOC_RUN", [](const Real& x) { Real a, b; SVCALLOC_RUN(x, 0.1, a, b); return a + b; }, {.RTCF = 3}, [] { SVCALLOC(3, 0.12, 1.1, 0.8, 0.9); }},
    {"ONDELAY", [](const Real& x) { return Real(ONDELAY(on(x), 1e-3)); }, {.STOR = 1}},
    {"MONOSTAB", [](const Real& x) { return STOR(MONOSTAB(on(x), 1e-3).STOR + kMonostabState); }, {.STOR = 2}},
    {"PULSEDLY", [](const Real& x) { return PULSEDLY(1e-3, 2e-3, x, 0.5, 0.0, 1.0); }, {.STOR = 3}},
    {"ONOFFDLY", [](const Real& x) { Int o; return Real(ONOFFDLY(on(x), on(-x), 1e-3, 1e-3, 0, o)); }, {.STORI = 1, .STORF = 1}},
    {"HYSTIMER", [](const Real& x) { return Real(HYSTIMER(on(x), on(-x), 1e-3, 2e-3, 0)); }, {.STOR = 3}},
    {"DELAY", [](const Real& x) { return DELAY(1e-3, 20, x); }, {.STOR = 22}},
    {"DELAYI", [](const Real& x) { return DELAYI(1e-3, 20, x); }, {.STOR = 23}},
    {"DELAYS", [](const Real& x) { return DELAYS(1e-3, 20, x); }, {.STOR = 22}},
    {"SAMPLER", [](const Real& x) { return SAMPLER(2e-4, x); }, {.STOR = 2}},
    {"TDELAY", [](const Real& x) { Real y; TDELAY_RUN(x, y); return y; }, {.STORI = 1, .STORF = 21, .RTCL = 1, .RTCI = 1, .RTCF = 1}, [] { TDELAY(0, 20, 1e-3); }},
    {"TDELAY2", [](const Real& x) { Real y; TDELAY2_RUN(x, y); return y; }, {.STORI = 2, .STORF = 22, .RTCL = 1, .RTCI = 2, .RTCF = 2}, [] { TDELAY2(1, 20, 0, 1e-3, 0.0); }},
    {"SGEN11", [](const Real& x) { return x + SGEN11(1, 1.0, 50.0, 0, 0, 1000, 0.0); }, {.STOR = 11}},
    {"SURGE_I1_RUN", [](const Real& x) { Real y; SURGE_I1_RUN(y); return x + y; }, {.RTCF = 5}, [] { SURGE_IEEE1(1, 0, 0.0, 0.0, 1.0, 0.0); }},
    {"P3PH3", [](const Real& x) { return x + P3PH3(1, 1, 2, 3, 0.01, 0); }, {.STOR = 3}},
    {"Q3PH3", [](const Real& x) { return x + Q3PH3(1, 1, 2, 3, 0.01, 0); }, {.STOR = 3}},
    {"P3PH2", [](const Real& x) { return x + P3PH2(1, 1, 2, 3, 0, 0, 0, 0.01); }, {.STOR = 2}},
    {"Q3PH2", [](const Real& x) { return x + Q3PH2(1, 1, 2, 3, 0, 0, 0, 0.01); }, {.STOR = 2}},
    {"PQVI1PH", [](const Real& x) { return x + STORF(PQVI1PH(1, 1, 2, 0.01).STORF + kPqviP); }, {.STOR = 13, .STORF = 2}},
    {"RMSF", [](const Real& x) { return RMSF(x, 0.01); }, {.STOR = 3}},
    {"VPP3", [](const Real& x) { return x + VPP3(1, 1, 2, 3, 0.01); }, {.STOR = 2}},
    {"PEAKHOLD", [](const Real& x) { return PEAKHOLD(x, 1.0); }, {.STOR = 4}},
    {"VMAGF", [](const Real& x) { Real y; VMAGF(1, 2, 3, 1, 1.0, 1.0, 376.99, y); return x + y; }, {.STOR = 35}},
    {"CRMSX", [](const Real& x) { return CRMSX(x, 0.02, 60.0, 0.0); }, {.STOR = 10}},
    {"CRMS11", [](const Real& x) { return x + CRMS11(1, 1, 0.02, 60.0, 0.0); }, {.STOR = 11}},
    {"THD", [](const Real& x) { const Real m[4] = {1.0, x, 0.1, 0.05}; Real r[4]; return THD(4, 0, m, r); }, {}},
    {"SAMPCLK", [](const Real& x) { Real f; Int ne, k; SAMPCLK(32, 60.0, f, ne, k); return x + f + k; }, {.STORI = 2, .STORF = 2}},
    {"MOVAVG", [](const Real& x) { Real y; MOVAVG(NSTEP % 8 + 1, 8, x, 0.0, y); return y; }, {.STORF = 9}},
    {"SRMSX", [](const Real& x) { Real y; SRMSX(32, 60.0, x, 1.0, 0.0, y); return y; }, {.STORI = 2, .STORF = 5 + 32}},
    {"SRMSLL", [](const Real& x) { Real y; SRMSLL(32, 1, 1, 2, 3, 60.0, 1.0, 0.0, y); return x + y; }, {.STORI = 2, .STORF = 5 + 32}},
    {"PHASEZC", [](const Real& x) { return PHASEZC(x, 0.0, 376.99, 1.0); }, {.STOR = 10}},
    {"ANGLE3PH", [](const Real& x) { Real a; ANGLE3PH(0, 0, x, -0.5 * x, 0.2, 0.02, 60.0, a); return a; }, {.STORI = 4, .STORF = 11}},
    {"ANGLE1PH", [](const Real& x) { Real a; ANGLE1PH(0, 0, x, 0.02, 60.0, a); return a; }, {.STORI = 4, .STORF = 13}},
    {"FWAV22", [](const Real& x) { Real f, w, dw, v; FWAV22(x, 0.2 - x, -0.2, 1.0, 376.99, 1.0, f, w, dw, v); return w + v; }, {.STOR = 22}},
    {"FWAV22_RUN", [](const Real& x) { const Real v[3] = {x, 0.2 - x, -0.2}; Real w, dw, vpu; FWAV22_RUN(v, w, dw, vpu); return w + vpu; }, {.STORI = 7, .STORF = 15, .RTCF = 7}, [] { FWAV22_SET(1.0, 60.0, 1.0); }},
    {"PLLSIN", [](const Real& x) { Real f, th, err; PLLSIN(x, 0.2 - x, -0.2, 100.0, 2500.0, 1.0, 60.0, f, th, err); return f + th; }, {.STOR = 3}},
    {"PLLATN50", [](const Real& x) { Real f, th, err; PLLATN50(x, 0.2 - x, -0.2, 100.0, 2500.0, 1.0, 60.0, 0.0, -1.0, th, err, f); return f + th; }, {.STOR = 3}},
    {"PLLATN20", [](const Real& x) { Real f, th, err; PLLATN20(x, 0.2 - x, -0.2, 100.0, 2500.0, 1.0, 60.0, 0.0, -1.0, th, err, f); return f + th; }, {.STOR = 3}},
    {"PLLRUN", [](const Real& x) { Real f, th, err; PLLRUN(x, 0.2 - x, -0.2, 100.0, 2500.0, 0.0, -1.0, 1.2, 0.8, th, err, f); return f + th; }, {.STORF = 2, .RTCF = 2}, [] { PLLSET(1.0, 60.0); }},
    {"FFT_SEQCOMP", [](const Real& x) { Real m[3][7], a[3][7]; for (Int k = 0; k < 3; ++k) for (Int h = 0; h < 7; ++h) m[k][h] = x + h, a[k][h] = x - 2.0 * k; FFT_SEQCOMP(7, 0, m[0], m[1], m[2], a[0], a[1], a[2]); return m[0][0] + a[1][6]; }, {}},
    {"FFT_FREQ", [](const Real& x) { Real f; FFT_FREQ(1, 1, 30.0 * x, 1000.0, f); return f; }, {.STOR = 2}},
    {"FILTER_RUN", [](const Real& x) { Real y; FILTER_RUN(10, 100.0, 0.0, 0.0, 1, 1, 1, x, y); return y; }, {.STOR = 25, .STORF = 10 * 10 + 2 * 10 + 2}},
    {"TFDN10_SCALE", [](const Real& x) { const Real b[3] = {1.0, 0.0, 0.0}, a[3] = {1.0, 1.4, 1.0}, x0[2] = {}; Real y; TFDN10_SCALE(2, b, a, x0, 1, 2000.0, x, y); return y; }, {.STOR = 56, .STORF = 2 * 2 + 2 * 2 + 2}},
    {"POLY6_FILT", [](const Real& x) { const auto& c = kButterworth6; return POLY6_FILT(x, 1000.0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], 0); }, {.STOR = 49}},
    {"ON_LINE_FFT", [](const Real& x) { Real m[15], p[15], dc; Int k; ON_LINE_FFT(1, 0, 15, 1, 0, 50.0, x, k, m, p, dc); return m[0] + dc; }, {.STOR = 4 * 15 + 55, .STORF = 1}},
    {"ISURGE_RUN", [](const Real& x) { Real y; ISURGE_RUN(y); return x + y; }, {.RTCF = 9}, [] { ISURGE(0.05, 4000.0, 1000.0, 20.0, 0.0); }},
};
// The element count comes from the array itself, so kCalls follows when a line is added to or
// taken from the mix.
constexpr Int kMixSize = sizeof kMix / sizeof kMix[0];
// Integer division comes first and drops the remainder: 10000 / 70 = 142 rounds, and 142 * 70 =
// 9940 calls a step. Multiplying first would give back 10000, which is not a whole number of
// rounds, and the inner loop of run_blocks would then read past the end of its inputs in the last
// round.
constexpr Int kCalls = 10000 / kMixSize * kMixSize;  // whole rounds of the mix

// Blocks measured alone: a tenth-order FILTER_RUN, and the scanner of 255 harmonics
// at 39 Hz, whose 512 samples a period fall one a step at 50 us, so that nearly
// every call transforms.
constexpr BlockCall kFilter10[] = {
    {"FILTER_RUN", [](const Real& x) { Real y; FILTER_RUN(10, 100.0, 0.0, 0.0, 1, 1, 1, x, y); return y; }, {.STOR = 25, .STORF = 10 * 10 + 2 * 10 + 2}},
};
// With a single entry a round is one call, so any call count is a whole number of rounds. Each
// call is given 4 * 255 + 55 = 1075 STOR words and one STORF word.
constexpr BlockCall kScanner255[] = {
    {"ON_LINE_FFT", [](const Real& x) { Real m[255], p[255], dc; Int k; ON_LINE_FFT(1, 0, 255, 0, 0, 39.0, x, k, m, p, dc); return m[0] + dc; }, {.STOR = 4 * 255 + 55, .STORF = 1}},
};

// The DIMENSIONS: lines that give every call of the mix its words.
std::string dimensions(std::span<const BlockCall> mix, const Int calls) {
    // Collects the words of one round, each kind on its own; the number of rounds is applied only
    // when the text is written.
    Footprint n;
    for (const BlockCall& b : mix) {
        n.STOR += b.fp.STOR;
        n.STORI += b.fp.STORI;
        n.STORF += b.fp.STORF;
        n.RTCL += b.fp.RTCL;
        n.RTCI += b.fp.RTCI;
        n.RTCF += b.fp.RTCF;
    }
    // Exact only when calls is a multiple of the mix size, since a remainder would be dropped here
    // and its calls would get no words. The mix must not be empty, as its size is the divisor.
    const Int rounds = calls / static_cast<Int>(mix.size());
    std::string d;
    // The first element is spelled out as a std::pair because it fixes the element type of the
    // list; the bare braces after it then convert to that type.
    for (const auto& [key, words] : {std::pair{"STOR", n.STOR}, {"STORI", n.STORI}, {"STORF", n.STORF},
                                     {"RTCL", n.RTCL}, {"RTCI", n.RTCI}, {"RTCF", n.RTCF}}) {
        // One line per kind, written even when its total is zero. For kFilter10 with 10000 calls,
        // STOR is 25 * 10000, giving " STOR = 250000", and STORF is (100 + 20 + 2) * 10000 =
        // 1220000.
        d += " " + std::string(key) + " = " + std::to_string(words * rounds) + "\n";
    }
    // The text goes straight into the dimensions field of the ModelCase that run_blocks builds.
    return d;
}

// calls block calls a step, going round the mix (calls a whole number of rounds).
void run_blocks(benchmark::State& state, std::span<const BlockCall> mix, const Int calls) {
    // The first Arg of the registration: 200 steps for the mix and the filter, 50 for the scanner.
    const Int steps = static_cast<Int>(state.range(0));
    // Signed like the loop counters, so that k += size and k + j stay in Int throughout.
    const Int size = static_cast<Int>(mix.size());
    // One input for each call of a step, allocated once here and refilled in every pass, so the
    // dynamics routine does no allocation.
    std::vector<Real> x(calls);
    // Both routines below capture by reference, so this total, the inputs and the mix have to
    // outlive the run. They do, because run_timed is called before this function returns.
    std::chrono::duration<double> spent{};
    // Three source branches for the meters of the network solution.
    test::ModelCase c({.nodes = 3,
                       .branches = {" 0 1 RE 1.0 1.0\n 0 2 RE 1.0 2.0\n 0 3 RE 1.0 3.0\n 1 0 R 1.0\n 2 0 R 1.0\n 3 0 R 1.0\n"},
                       .dimensions = dimensions(mix, calls)});
    // Repeats the set-ups for every round, not once per block: with the full mix each paired block
    // is set up 142 times, matching its 142 calls in a step.
    c.begin([&] {
        for (Int k = 0; k < calls; k += size) {
            for (const BlockCall& b : mix) {
                // Most entries have no set-up part and are passed over here.
                if (b.setup) b.setup();
            }
        }
    });
    // Runs the same calls in the same order on every pass, time zero included; only the clock
    // reading treats that first pass differently.
    c.dynamics([&] {
        // Inputs that move every step, so the limiters and integrators work.
        for (Int k = 0; k < calls; ++k) x[k] = std::sin(0.01 * NSTEP + 1e-3 * k);
        // Read after the inputs are filled, so the sines are not charged to the blocks.
        const auto t0 = std::chrono::steady_clock::now();
        // Starts afresh in each pass; its value has no meaning beyond making every result count.
        Real sum = 0;
        for (Int k = 0; k < calls; k += size) {
            // k is the first call of the round and j the place in the mix, so in the second round
            // of the full mix (k = 70) the fourth block takes x[73]. Neighbouring calls of the
            // same block thus see different phases of the sine.
            for (Int j = 0; j < size; ++j) sum += mix[j].call(x[k + j]);
        }
        // Without this the sum would be unused, and the compiler could drop calls whose only
        // visible effect is their result.
        benchmark::DoNotOptimize(sum);
        // The time-zero pass does all its calls but adds nothing, so first-pass initialisation
        // stays out of the figures. The clock is read once around the whole pass, which spreads
        // the cost of reading it over all the calls of the step.
        if (!TIMEZERO) spent += std::chrono::steady_clock::now() - t0;
    });
    // Comes after both routines are in place, and before the counters, which rely on the
    // iterations having been run.
    run_timed(state, c, steps, spent);
    std::string label;
    // The empty test puts a space between names but none in front of the first.
    for (const BlockCall& b : mix) label += (label.empty() ? "" : " ") + std::string(b.name);
    state.SetLabel(label);
    // Calls in one iteration, counted over the steps after time zero to match what was timed: 9940
    // * 200 = 1,988,000 for the mix. The cast makes the product a double before it can grow past
    // the range of Int.
    const double done = static_cast<double>(calls) * steps;
    state.SetItemsProcessed(static_cast<std::int64_t>(done) * state.iterations());  // block calls per second
    // A rate divides the value by the measured seconds and the inversion turns that over, leaving
    // seconds per unit; the factor 1e-9 makes the unit a thousand million calls, so the result
    // reads in nanoseconds. If 1,988,000 calls take 0.1988 s, then 0.001988 / 0.1988 = 0.01, and
    // inverted it is 100 ns per call.
    state.counters["ns_per_call"] =
        benchmark::Counter(done * state.iterations() * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// An average over unlike blocks: a change in one of the 70 shows up here diluted by the others.
void control_step(benchmark::State& state) { run_blocks(state, kMix, kCalls); }
// The same entry as in the mix, but alone, so its cost can be read directly.
void filter_run_order10(benchmark::State& state) { run_blocks(state, kFilter10, 10000); }
// Only 100 calls a step, against 10000 for the filter, as nearly every one of them transforms.
void online_fft_255(benchmark::State& state) { run_blocks(state, kScanner255, 100); }

}  // namespace
}  // namespace kesta

// Manual time makes the library report the seconds set for each iteration in place of its own
// clock, which would also count the network solution and the filling of the inputs.
BENCHMARK(kesta::control_step)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(kesta::filter_run_order10)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
// At 50 us a step, 50 steps cover 2.5 ms, about a tenth of the 25.6 ms period at 39 Hz.
BENCHMARK(kesta::online_fft_255)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
