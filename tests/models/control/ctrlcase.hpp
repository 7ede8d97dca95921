// Helpers of the control tests: a block's outputs over a run of the model test
// case, the running pointers, and an image of every storage family (what a
// snapshot keeps of the models).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "run/blocks.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/storage_rows.hpp"
#include "support/modelcase.hpp"

namespace kesta::test {

inline constexpr Real kDelt = 50e-6;

// Room in every family the control blocks use.
inline const std::string kControlDims =
    " STOR = 400\n STORI = 40\n STORF = 80\n STORL = 8\n RTCF = 120\n RTCI = 40\n RTCL = 40\n";

// A case without a network, with room for the control blocks.
inline ModelNet no_network() { return {.subsystems = 0, .dimensions = kControlDims}; }

// The outputs of f(n) called in the dynamics pass of steps n = 0 .. nsteps.
inline std::vector<Real> series(const std::function<Real(Int)>& f, Int nsteps, ModelNet net = {.subsystems = 0}) {
    net.dimensions += kControlDims;
    std::vector<Real> y;
    ModelCase c(net);
    c.dynamics([&] { y.push_back(f(NSTEP)); });
    const ModelRun r = c.run(nsteps);
    EXPECT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    return y;
}

// Runs `setup` in the begin routine for component 5 of module 2 and checks that it
// writes each of `messages` as a component message of class 2 (one line), in order,
// then stops the run once under `routine`.
inline void expect_setup_stops(const std::function<void()>& setup, const std::vector<std::string>& messages,
                               const std::string& routine) {
    ModelCase c(no_network());
    c.begin([&] {
        SETCOMPID(5, 2);
        setup();
    });
    const ModelRun run = c.run(2);
    EXPECT_TRUE(run.stopped);
    std::string want;
    for (const std::string& m : messages) want += " ***INFO*** " + m + "[           5:           2]\n";
    want += " " + std::string(57, '=') + "\n";
    EXPECT_NE(run.out.find(want), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ERROR: Abnormal termination of KESTA by " + routine), std::string::npos);
    EXPECT_EQ(run.out.find("Abnormal termination"), run.out.rfind("Abnormal termination"));
}

// Runs `setup` (if any) in the begin routine and `call` in the dynamics pass, and
// checks that the storage check after the first pass reports `table` too small and
// stops the run.
inline void expect_storage_stop(const std::function<void()>& setup, const std::function<void()>& call,
                                const std::string& table) {
    EXPECT_TRUE(stops_with(no_network(), call, "KESTA: " + table + " array dimension exceeded\n", "CHKSTOR", setup));
}

// Every running pointer, in the order of the footprint's members.
inline Blocks pointer_values() {
    return {NEXC,  NSTORL, NSTORI, NSTORF, NSTORC,  NRTCL,   NRTCI,   NRTCF,  NRTCC,
            NSTOL, NSTOI,  NSTOF,  NSTOC,  NSTXFRL, NSTXFRI, NSTXFRF, NSTXFRC};
}

// How far each pointer moved from a to b.
inline Footprint moved(const Blocks& a, const Blocks& b) {
    return {b.STOR - a.STOR,     b.STORL - a.STORL,   b.STORI - a.STORI,   b.STORF - a.STORF,  b.STORC - a.STORC,
            b.RTCL - a.RTCL,     b.RTCI - a.RTCI,     b.RTCF - a.RTCF,     b.RTCC - a.RTCC,    b.STOL - a.STOL,
            b.STOI - a.STOI,     b.STOF - a.STOF,     b.STOC - a.STOC,     b.STXFRL - a.STXFRL, b.STXFRI - a.STXFRI,
            b.STXFRF - a.STXFRF, b.STXFRC - a.STXFRC};
}

template <class A>
inline constexpr bool is_family = false;
template <class T>
inline constexpr bool is_family<Family<T>> = true;

// The words of every storage family, as a snapshot keeps them.
class FamilyImage {
public:
    void take() {
        words_.clear();
        for_each_row([&](auto& a, auto, auto, auto) {
            if constexpr (is_family<std::remove_cvref_t<decltype(a)>>) {
                const auto s = a.all();
                std::vector<unsigned char> w(s.size_bytes());
                if (!w.empty()) std::memcpy(w.data(), s.data(), w.size());
                words_.push_back(std::move(w));
            }
        });
    }
    void put_back() const {
        std::size_t k = 0;
        for_each_row([&](auto& a, auto, auto, auto) {
            if constexpr (is_family<std::remove_cvref_t<decltype(a)>>) {
                const auto s = a.all();
                const std::vector<unsigned char>& w = words_.at(k++);
                ASSERT_EQ(w.size(), s.size_bytes()) << a.name();
                if (!w.empty()) std::memcpy(s.data(), w.data(), w.size());
            }
        });
    }
    bool empty() const { return words_.empty(); }

private:
    std::vector<std::vector<unsigned char>> words_;
};

}  // namespace kesta::test
