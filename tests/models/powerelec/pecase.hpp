// Helpers of the power-electronics tests: a valve between a sine source and its
// load, called in any of its three forms, with what each step left.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "models/elements/vsource.hpp"
#include "models/powerelec/peswitch.hpp"
#include "network/network.hpp"
#include "network/records.hpp"
#include "run/run.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {

inline constexpr Real kDelt = 50e-6;
inline constexpr Real kW = 2.0 * std::numbers::pi * 60.0;
inline constexpr Real kPeriod = 1.0 / 60.0;
inline constexpr Real kVm = 100.0;

// Checks made inside the case's routines print while the run's output is
// captured; a failed one shows the run's output here.
inline void report(const ModelRun& run) {
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "the run wrote:\n" << run.out;
}

// Device data; the defaults of the tests.
struct PeData {
    Int kind = 0;
    Real ron = 1e-3, roff = 1e6, vfbd = 1e5, vrbd = 1e5, vf = 0.0, trec = 0.0;
    Int boflag = 0;
};

enum class Form { kTwelve, kTen, kFour };

// A gate command and its event offset.
struct Gate {
    Int gate = 0;
    Real tfire = 0.0;
};

// One valve: its branch, data, form and gate as a function of the step.
struct Valve {
    Int br = 2;
    PeData d{};
    Form form = Form::kTwelve;
    std::function<Gate(Int n)> gate = [](Int) { return Gate{}; };
    Int record = 0;  // its STORI record, set by the first call
};

// The four-argument form's constants, at the pointers the dynamics pass meets.
inline void store_constants(const Valve& v) {
    if (v.form == Form::kFour)
        PESWITCH_RTC(v.d.kind, v.d.boflag, v.d.ron, v.d.roff, v.d.vfbd, v.d.vrbd, v.d.vf, v.d.trec);
}

// One call of the valve's form in subsystem 1.
inline void call_valve(Valve& v, Int n) {
    const Gate g = v.gate(n);
    const Int ss = 1;
    if (v.record == 0) v.record = NSTORI;
    switch (v.form) {
    case Form::kTwelve:
        PESWITCH(ss, v.br, v.d.ron, v.d.roff, g.gate, g.tfire, v.d.kind, v.d.boflag, v.d.vfbd, v.d.vrbd, v.d.vf,
                 v.d.trec);
        break;
    case Form::kTen:
        PESWITCH(ss, v.br, v.d.ron, v.d.roff, g.gate, g.tfire, v.d.kind, v.d.vfbd, v.d.vf, v.d.trec);
        break;
    case Form::kFour:
        PESWITCH(ss, v.br, g.gate, g.tfire);
        break;
    }
}

// Slot k of the valve's STOR block.
inline Real& pe_slot(const Valve& v, Int k) { return STOR(PESWREC(v.record).stor_block() + k); }

// Source (branch 1, 1 mohm) -> valve (branch 2) -> load (branch 3) to ground.
inline ModelNet single_valve(const std::string& load = " 2 0 R 10.0\n", const std::string& parameters = "") {
    return {.nodes = 2, .branches = {" 0 1 RE 1e-3 0.0\n 1 2 S\n" + load}, .parameters = parameters};
}

// What each step of a one-valve run left: after the dynamics call (the request)
// and after the solution (the rest).
struct Trace {
    std::vector<Real> load, vsw, current, state, on_at, off_at;
    std::vector<Int> request;
    ModelRun run;
    Real count = 0.0;  // safety reports given
};

// Runs one valve behind a sine of vm (or what `source` drives) for nsteps.
inline Trace run_valve(Valve v, Int nsteps, const ModelNet& net = single_valve(), Real vm = kVm,
                       const std::function<void(Int)>& after_call = nullptr) {
    Trace t;
    ModelCase c(net);
    c.begin([&] { store_constants(v); });
    c.dynamics([&] {
        PVSRC1(1, 1, 0.0, Logical(true), vm, kW, 0.0);
        call_valve(v, NSTEP);
        if (after_call) after_call(NSTEP);
        t.request.push_back(IORV(v.br, 1));
    });
    c.each_step([&] {
        t.load.push_back(VNODE(2, 1));
        t.vsw.push_back(VBRANCH(1, v.br));
        t.current.push_back(CBR(v.br, 1));
        t.state.push_back(pe_slot(v, 14));
        t.on_at.push_back(pe_slot(v, 10));
        t.off_at.push_back(pe_slot(v, 11));
        t.count = pe_slot(v, 1);
    });
    t.run = c.run(nsteps);
    report(t.run);
    return t;
}

// The distinct values a slot took, in order (the instants the switching found).
inline std::vector<Real> changes(const std::vector<Real>& x) {
    std::vector<Real> out;
    for (std::size_t k = 1; k < x.size(); ++k)
        if (x[k] != x[k - 1]) out.push_back(x[k]);
    return out;
}

// Occurrences of text in s.
inline Int count_of(const std::string& s, const std::string& text) {
    Int n = 0;
    for (auto p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
    return n;
}

}  // namespace kesta::test
