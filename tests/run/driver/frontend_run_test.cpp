// Connected runs of small cases driven by the tests' own front end: every frame
// of a run series in order and item by item, in both byte orders; a front end
// that waits for every frame the protocol promises; a quiet link; no allocation
// in the step loop while 2048 values are watched.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "link/link.hpp"
#include "network/gmstore.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/frontend.hpp"
#include "support/modelcase.hpp"

// ---- A counting allocator: counts the allocations of the thread that asks for it.
namespace {
thread_local bool COUNTING = false;
std::atomic<long> ALLOCATIONS{0};
void* counted(std::size_t n) {
    if (COUNTING) ++ALLOCATIONS;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kesta::test {
namespace {

constexpr Real kDelt = 50e-6;
constexpr Real kL = 0.1;  // henry of the one-winding transformer

// Two subsystems: a 2 V source behind 0.01 ohm feeding 10 ohm in subsystem 1; a
// 1 V source behind 0.01 ohm in subsystem 2 whose node 1 feeds a transformer of
// one winding, an inductance of 0.1 H to ground. The case sets a module signal,
// an output channel and the TX array, as generated code does.
ModelNet small_case(Int print_every) {
    return ModelNet{.nodes = 1,
                    .subsystems = 2,
                    .branches = {" 0 1 RE 0.01 2.0\n 1 0 R 10.0\n", " 0 1 RE 0.01 1.0\n"},
                    .delt = kDelt,
                    .dimensions = " WINDINGS = 2\n TRAFOS = 1\n STOL = 1\n TX = 2\n",
                    .print_every = print_every};
}

// The winding as the transformer set-up leaves it: the trapezoidal inductance
// i = Y v + h, h' = i + Y v (Y = DELT / 2L, no resistance), stamped into the
// subsystem's conductances at time zero.
void one_winding_transformer() {
    const Real y = kDelt / (2 * kL);
    NTRFTOT = 1;
    TRSS(1) = 2;
    TRNWDG(1) = 1;
    TRNODEP(1, 1) = 1;
    TRNODEN(1, 1) = 0;
    TRWMAT1(1, 1, 1) = 1.0;
    TRWMAT2(1, 1, 1) = y;
    NTRAFO(2) = 1;
    GmView gm;
    GETGM(2, gm);
    gm.at(1, 1) += y;
}

// What the engine saw at the end of each step's output pass.
struct StepValues {
    Real v2, cbr1, iwinding, cbr2;
};

// A frame read item by item as the protocol lays it out for its code; the text
// gives the items in order ("i" int, "r" real, "t" text), for the order checks.
struct Decoded {
    Int code;
    std::vector<Real> items;
    std::string kinds;
};

Decoded decode(WireFrame f, bool ok_to_end = true) {
    Decoded d{f.get_int(), {}, {}};
    const auto ints = [&](int n) {
        for (int k = 0; k < n; ++k) {
            d.items.push_back(f.get_int());
            d.kinds += 'i';
        }
    };
    const auto reals = [&](int n) {
        for (int k = 0; k < n; ++k) {
            d.items.push_back(f.get_real());
            d.kinds += 'r';
        }
    };
    switch (d.code) {
        case RP_RUNSTART:
            ints(4);
            f.get_text();
            d.kinds += 't';
            break;
        case KOB_LINELIST: ints(2); break;
        case RP_MONADDED: ints(1); break;
        case RP_STATUS:
            ints(1);
            reals(1);
            break;
        case RP_PERCENT: ints(1); break;
        case RP_MONVALUES:  // time, STOL, no value, OCN, VNODE, CBR
            reals(1);
            ints(1);
            reals(3);
            break;
        case RP_BUSVOLTS: reals(1); break;
        case RP_GROUPFLOWS: reals(3); break;
        case RP_TXARRAY: {
            ints(2);
            reals(static_cast<int>(d.items.back()));
            break;
        }
        case RP_CATALOG: {
            ints(2);
            const Int number = static_cast<Int>(d.items[0] * 1000 + d.items[1]);
            if (number == 1002) reals(1);
            if (number == 5083 || number == 5084 || number == 5085) ints(3);
            if (number == 5086) ints(4);
            break;
        }
        default: {
            std::string t;
            for (int k = 0; k < 4; ++k) t += std::to_string(f.get_int()) + " ";
            t += f.get_text();
            ADD_FAILURE() << "frame " << d.code << ": " << t;
            break;
        }
    }
    EXPECT_TRUE(!ok_to_end || f.fully_read()) << "frame " << d.code << " holds other items";
    return d;
}

class FrontEndRun : public ::testing::TestWithParam<bool> {};

TEST_P(FrontEndRun, EveryFrameOfATwoRunSeriesInOrder) {
    const bool big = GetParam();
    const Int watched[] = {var_address(VT_TIME, 0),    var_address(VT_STOL, 1),    var_address(VT_NOVALUE, 0),
                           var_address(VT_OCN, 1),     var_address(VT_VNODE, 1, 2), var_address(VT_CBR, 1, 1)};
    std::vector<WireFrame> log;
    FrontEnd fe;
    std::thread script([&] {
        if (!fe.accept()) return;
        fe.greet(big);
        fe.send(fe.frame().put_int(ST_MULTIRUN).put_int(2).put_text("runs"));
        fe.send(fe.frame().put_int(ST_MONSIZES).put_int(1).put_int(1).put_int(1).put_int(1).put_int(1));
        fe.send(fe.frame().put_int(ST_MONBUS).put_int(2).put_int(1).put_int(1));
        // The group at bus 1: no branch, the winding (1, 1), no line conductor.
        fe.send(fe.frame().put_int(ST_MONGROUP).put_int(1).put_int(0).put_int(1).put_int(1).put_int(1).put_int(0));
        fe.send(fe.frame().put_int(ST_DATAFILE).put_text("case.map"));
        fe.send_code(ST_END);
        const auto until = [&](Int code) {
            while (auto f = fe.receive(5000)) {
                log.push_back(*f);
                if (WireFrame(*f).get_int() == code) return true;
            }
            return false;
        };
        for (int run = 1; run <= 2; ++run) {
            if (!until(KOB_LINELIST)) return;
            if (run == 1) {
                for (Int w : watched) fe.send(fe.frame().put_int(RQ_MONADD).put_int(w));
            }
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
            if (!until(RP_TXARRAY)) return;
            fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
        }
        // The run summary: stop time and processor time.
        for (int k = 0; k < 2; ++k) {
            if (auto f = fe.receive(5000)) log.push_back(*f);
        }
    });

    std::vector<std::vector<StepValues>> seen(3);
    ModelCase c(small_case(2));
    c.begin(one_winding_transformer);
    c.dynamics([] { STOL(1) = true; });
    c.output([] {
        OCN(1) = NSTEP;
        TX(1) = 1.5;
        TX(2) = NRUN;
    });
    c.each_step([&] { seen[NRUN].push_back({VNODE(1, 2), CBR(1, 1), TRWCURTOT(1, 1), CBR(1, 2)}); });
    const ModelRun r = c.run_connected(10, fe.port());
    script.join();
    ASSERT_FALSE(r.stopped) << r.out;

    // The order of the frames, code by code.
    std::vector<Int> want = {RP_CATALOG, RP_CATALOG, RP_CATALOG};
    for (int run = 1; run <= 2; ++run) {
        want.insert(want.end(), {RP_RUNSTART, KOB_LINELIST});
        if (run == 1) want.insert(want.end(), 6, RP_MONADDED);
        for (int s = 0; s <= 10; s += 2) want.insert(want.end(), {RP_STATUS, RP_PERCENT, RP_MONVALUES});
        want.insert(want.end(), {RP_BUSVOLTS, RP_GROUPFLOWS, RP_MONVALUES, RP_TXARRAY});
    }
    want.insert(want.end(), {RP_CATALOG, RP_CATALOG});
    std::vector<Decoded> frames;
    for (const WireFrame& f : log) frames.push_back(decode(f));
    std::vector<Int> codes;
    for (const Decoded& d : frames) codes.push_back(d.code);
    ASSERT_EQ(codes, want);

    // Item by item.
    const auto items = [&](std::size_t k) { return frames[k].items; };
    EXPECT_EQ(items(0), (std::vector<Real>{1, 2, 4.6}));  // the banner with the version
    std::size_t k = 3;
    Real busv = 0, irms = 0, p = 0, q = 0;  // the filters run on from run 1 into run 2
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(seen[run].size(), 11u);
        // Channels, plot points (10 steps / 2), runs, run.
        EXPECT_EQ(items(k++), (std::vector<Real>{1, 5, 2, static_cast<Real>(run)}));
        EXPECT_EQ(items(k++), (std::vector<Real>{0, 0}));  // no KOB line ends
        if (run == 1) {
            for (Int w : watched) EXPECT_EQ(items(k++), (std::vector<Real>{static_cast<Real>(w)}));
        }
        // The step's values; the time is NSTEP x DELT, and after the loop NSTEP
        // is one past the last step.
        const auto monvalues = [&](int s, int nstep) {
            const StepValues& v = seen[run][static_cast<std::size_t>(s)];
            return std::vector<Real>{nstep * kDelt, 1, static_cast<Real>(s), v.v2, v.cbr1};
        };
        for (int s = 0; s <= 10; s += 2) {
            EXPECT_EQ(items(k++), (std::vector<Real>{static_cast<Real>(s), s * kDelt})) << s;
            EXPECT_EQ(items(k++), (std::vector<Real>{10.0 * s})) << s;  // under 50 steps: every report
            EXPECT_EQ(items(k++), monvalues(s, s)) << s;
        }
        // The monitor, from the step values by the filter laws (kf = exp(-50 DELT),
        // a = 50 DELT): the bus's and the winding current's mean square, the power
        // lagged, the reactive power from the apparent one. Filters run on from run 1.
        const Real kf = std::exp(-50 * kDelt), a = 50 * kDelt;
        const auto ms = [a](Real x, Real s) { return (x + std::sqrt(x * x + 4 * s * a * (1 + a))) / (2 * (1 + a)); };
        for (const StepValues& v : seen[run]) {
            busv = ms(busv, v.v2 * v.v2);
            irms = ms(irms, v.iwinding * v.iwinding);
            p = kf * p + (1 - kf) * v.iwinding * v.v2;
            if (irms * busv > p) q = std::sqrt(irms * busv * irms * busv - p * p);
            // The winding carries the source's current (the node's charge balance).
            EXPECT_NEAR(v.iwinding, v.cbr2, 1e-12);
        }
        EXPECT_GT(seen[run].back().iwinding, 0.0);
        const auto bus = items(k++), flows = items(k++);
        EXPECT_NEAR(bus[0], busv, 1e-12);
        EXPECT_NEAR(flows[0], irms, 1e-12);
        EXPECT_NEAR(flows[1], p, 1e-12);
        EXPECT_NEAR(flows[2], q, 1e-12);
        EXPECT_EQ(items(k++), monvalues(10, 11));
        // Flag 0 only in the last run; the TX amount and TX.
        EXPECT_EQ(items(k++), (std::vector<Real>{run == 2 ? 0.0 : 1.0, 2, 1.5, static_cast<Real>(run)}));
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, FrontEndRun, ::testing::Bool());

// After the start-up settings: watch the time, grant the steps and give every frame
// to `seen` up to the run's end, which is then continued. False when a frame fails.
bool watch_the_time_to_the_end(FrontEnd& fe, const std::function<void(WireFrame&)>& seen) {
    const auto until = [&](Int code) {
        while (auto f = fe.receive(5000)) {
            const Int c = WireFrame(*f).get_int();
            seen(*f);
            if (c == code) return true;
        }
        return false;
    };
    if (!until(KOB_LINELIST)) return false;
    fe.send(fe.frame().put_int(RQ_MONADD).put_int(var_address(VT_TIME, 0)));
    fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
    if (!until(RP_TXARRAY)) return false;
    fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
    return true;
}

// A quiet link: the progress at every step, the step's state only on the first,
// and the watched values only at the end of the run.
TEST(FrontEndRunQuiet, ProgressEveryStepValuesOnlyAtTheEnd) {
    std::vector<Decoded> frames;
    FrontEnd fe;
    std::thread script([&] {
        if (!fe.accept()) return;
        fe.greet(false);
        fe.send(fe.frame().put_int(ST_OPTIONS).put_int(1).put_int(0));
        fe.send(fe.frame().put_int(ST_DATAFILE).put_text("case.map"));
        fe.send_code(ST_END);
        watch_the_time_to_the_end(fe, [&](WireFrame& f) {
            // The watched values' frame is the one whose layout is the watch list's.
            const Int c = WireFrame(f).get_int();
            frames.push_back(c == RP_MONVALUES ? Decoded{c, {}, {}} : decode(f));
        });
    });
    ModelCase c(small_case(2));
    c.begin(one_winding_transformer);
    const ModelRun r = c.run_connected(10, fe.port());
    script.join();
    ASSERT_FALSE(r.stopped) << r.out;

    std::vector<Int> want = {RP_CATALOG, RP_CATALOG, RP_CATALOG, RP_RUNSTART, KOB_LINELIST, RP_MONADDED, RP_STATUS};
    want.insert(want.end(), 11, RP_PERCENT);
    want.insert(want.end(), {RP_MONVALUES, RP_TXARRAY});
    std::vector<Int> codes;
    for (const Decoded& d : frames) codes.push_back(d.code);
    ASSERT_EQ(codes, want);
    EXPECT_EQ(frames[6].items, (std::vector<Real>{0, 0}));  // the state at step 0
    for (int s = 0; s <= 10; ++s) EXPECT_EQ(frames[7 + s].items, (std::vector<Real>{10.0 * s})) << s;
}

// A front end that answers only after every frame the protocol promises has come,
// with a time-out on each wait: a three-run series ends without one. A frame cut
// after 3 bytes while steps are granted does not hold the run.
TEST(FrontEndWaits, ThreeRunSeriesWithoutATimeOut) {
    std::vector<std::string> missed;
    FrontEnd fe;
    std::thread script([&] {
        if (!fe.accept()) return;
        fe.greet(false);
        const auto expect = [&](Int code, const std::string& what) {
            auto f = fe.receive_code(code, 3000);
            if (!f) missed.push_back(what);
            return f;
        };
        fe.send(fe.frame().put_int(ST_MULTIRUN).put_int(3).put_text("three"));
        fe.send(fe.frame().put_int(ST_DATAFILE).put_text("case.map"));
        fe.send_code(ST_END);
        for (int run = 1; run <= 3; ++run) {
            const std::string r = " in run " + std::to_string(run);
            if (!expect(RP_RUNSTART, "RP_RUNSTART" + r)) return;
            auto kob = expect(KOB_LINELIST, "KOB_LINELIST" + r);
            if (!kob) return;
            if (kob->get_int() != KOB_LINELIST || kob->get_int() != 0 || kob->get_int() != 0 || !kob->fully_read())
                missed.push_back("an empty KOB_LINELIST" + r);
            fe.send_code(RQ_STATUS);
            if (!expect(RP_STATUS, "RP_STATUS for RQ_STATUS" + r)) return;
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(0));
            if (!expect(RP_STATUS, "RP_STATUS for RQ_STEPS 0" + r)) return;
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(-3));
            if (!expect(RP_STATUS, "RP_STATUS for RQ_STEPS -3" + r)) return;
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
            const std::string mark = fe.frame().put_int(RQ_MARKSTEP).bytes();
            if (run == 1) fe.send_raw(mark.substr(0, 3));
            // The end of the run: the monitored values, then the TX array.
            Int last = -1;
            for (;;) {
                auto f = fe.receive(3000);
                if (!f) {
                    missed.push_back("RP_TXARRAY at the end" + r);
                    return;
                }
                const Int code = f->get_int();
                if (code == RP_TXARRAY) break;
                last = code;
            }
            if (last != RP_MONVALUES) missed.push_back("RP_MONVALUES before RP_TXARRAY" + r);
            if (run == 1) fe.send_raw(mark.substr(3));
            fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
        }
    });
    Int steps = 0;
    ModelCase c({.nodes = 1, .subsystems = 1, .branches = {" 0 1 RE 1.0 1.0\n"}, .print_every = 3});
    c.each_step([&] { ++steps; });
    const ModelRun r = c.run_connected(40, fe.port());
    script.join();
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(missed, std::vector<std::string>{});
    EXPECT_EQ(steps, 3 * 41);
    EXPECT_EQ(NRUN, 4);  // past the last of three
}

// A first snapshot asked for at 0 s is due one time step after the start, a time
// step the case gives only once it is loaded: at step 1 alone, or at every step
// from step 1 on when the snapshots repeat.
TEST(FrontEndRunSnapshots, FirstSnapshotAtZeroComesOneStepAfterTheStart) {
    struct Row {
        Int mode;
        std::vector<Int> written;  // snapshots written before the end of steps 0 to 3
    } const rows[] = {{0, {0, 1, 1, 1}}, {1, {0, 1, 2, 3}}};
    for (const Row& row : rows) {
        FrontEnd fe;
        std::thread script([&] {
            if (!fe.accept()) return;
            fe.greet(false);
            fe.send(fe.frame().put_int(ST_SNAPSHOT).put_text("snapA").put_real(0.0).put_int(row.mode));
            fe.send(fe.frame().put_int(ST_DATAFILE).put_text("case.map"));
            fe.send_code(ST_END);
            if (!fe.receive_code(KOB_LINELIST)) return;
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
            if (!fe.receive_code(RP_TXARRAY)) return;
            fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
            while (fe.receive(2000)) {
            }
        });
        // Each step's output pass comes before its snapshot: the count seen
        // there is that of the steps before.
        std::vector<Int> written;
        ModelCase c({.nodes = 1, .subsystems = 1, .branches = {" 0 1 RE 1.0 1.0\n"}});
        c.each_step([&] { written.push_back(NSNAP); });
        const ModelRun r = c.run_connected(3, fe.port());
        script.join();
        ASSERT_FALSE(r.stopped) << r.out;
        ASSERT_EQ(written.size(), 4u) << r.out;
        written.erase(written.begin());
        written.push_back(NSNAP);
        EXPECT_EQ(written, row.written) << "mode " << row.mode;
    }
}

// A connected start from a snapshot of the same channels first sends the watched
// values at the snapshot's step, so that the front end's traces go on from there.
TEST(FrontEndRunSnapshots, SnapshotStartFirstRepeatsTheSnapshotStepsValues) {
    constexpr Int kSteps = 6, kAt = 3;
    struct Seen {
        Int code;
        Real time;  // of the watched values and of the step's state
    };
    std::vector<Seen> seen;
    FrontEnd fe;
    std::thread script([&] {
        if (!fe.accept()) return;
        fe.greet(false);
        fe.send(fe.frame().put_int(ST_SNAPFILE).put_text("snap").put_int(0).put_real((kSteps - kAt) * kDelt));
        fe.send_code(ST_END);
        const bool ended = watch_the_time_to_the_end(fe, [&](WireFrame& f) {
            const Int c = f.get_int();
            Real time = -1;
            if (c == RP_MONVALUES) time = f.get_real();
            if (c == RP_STATUS) f.get_int(), time = f.get_real();
            seen.push_back({c, time});
        });
        if (!ended) return;
        while (fe.receive(2000)) {
        }
    });
    ModelCase c({.nodes = 1, .subsystems = 1, .branches = {" 0 1 RE 1.0 1.0\n"}, .delt = kDelt, .print_every = 1});
    const ContinuedRuns r = c.run_continued(kSteps, kAt, fe.port());
    script.join();
    ASSERT_FALSE(r.whole.stopped) << r.whole.out;
    ASSERT_FALSE(r.continued.stopped) << r.continued.out;

    // After the watch is added: the snapshot step's values, then the first step's
    // state and values, one step on.
    std::size_t k = 0;
    while (k < seen.size() && seen[k].code != RP_MONADDED) ++k;
    ASSERT_LT(k + 3, seen.size());
    EXPECT_EQ(seen[k + 1].code, RP_MONVALUES);
    EXPECT_EQ(seen[k + 1].time, kAt * kDelt);
    EXPECT_EQ(seen[k + 2].code, RP_STATUS);
    EXPECT_EQ(seen[k + 2].time, (kAt + 1) * kDelt);
}

// 1000 connected steps with 2048 watched values: after the first print step the
// step loop allocates nothing (the link's buffers have grown to their frames).
TEST(FrontEndRunAllocations, NoneInTheStepLoopWith2048WatchedValues) {
    FrontEnd fe;
    std::atomic<int> values_frames{0};
    std::thread script([&] {
        if (!fe.accept()) return;
        fe.greet(true);
        fe.send(fe.frame().put_int(ST_MONSIZES).put_int(1).put_int(1).put_int(1).put_int(1).put_int(1));
        fe.send(fe.frame().put_int(ST_MONBUS).put_int(1).put_int(3).put_int(1).put_int(2).put_int(0));
        WireFrame group = fe.frame().put_int(ST_MONGROUP).put_int(1);
        for (int k = 0; k < 9; ++k) group.put_int(0);  // three nodes, three empty lists each
        fe.send(group);
        fe.send(fe.frame().put_int(ST_DATAFILE).put_text("case.map"));
        fe.send_code(ST_END);
        if (!fe.receive_code(KOB_LINELIST)) return;
        const Int kinds[] = {var_address(VT_TIME, 0), var_address(VT_STOL, 1), var_address(VT_OCN, 1),
                             var_address(VT_VNODE, 2, 1), var_address(VT_CBRNEG, 1, 1), var_address(VT_STOF, 99)};
        std::string adds;
        for (int k = 0; k < 2048; ++k) adds += fe.frame().put_int(RQ_MONADD).put_int(kinds[k % 6]).bytes();
        fe.send_raw(adds);
        fe.send(fe.frame().put_int(RQ_STEPS).put_int(2000));
        while (auto f = fe.receive(5000)) {
            const Int code = f->get_int();
            if (code == RP_MONVALUES) ++values_frames;
            if (code == RP_TXARRAY) break;
        }
        fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
        while (fe.receive(2000)) {
        }
    });
    long during = -1;
    ModelCase c({.nodes = 2,
                 .subsystems = 1,
                 .branches = {" 0 1 RE 1.0 1.0\n 1 2 R 1.0\n 2 0 L 1e-3\n"},
                 .dimensions = " STOL = 1\n",
                 .print_every = 10});
    c.each_step([&] {
        if (NSTEP == 1) {
            ALLOCATIONS = 0;
            COUNTING = true;
        }
        if (NSTEP == 1000) {
            COUNTING = false;
            during = ALLOCATIONS;
        }
    });
    const ModelRun r = c.run_connected(1000, fe.port());
    COUNTING = false;
    script.join();
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(NMONVAR, 2048);
    EXPECT_EQ(values_frames, 102);  // steps 0, 10, ... 1000, and the end of the run
    EXPECT_EQ(during, 0);
}

}  // namespace
}  // namespace kesta::test
