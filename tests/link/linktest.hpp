// Shared pieces of the link tests: an engine-side link connected to the test
// front end, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/exchange.hpp"
#include "support/frontend.hpp"

namespace kesta::test {

// Polls a condition until it holds or the time is up.
template <class F>
bool within_ms(int ms, F f) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (f()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Receives without waiting until a whole frame is in, for at most the time.
inline bool receive_within(Exchange& x, int ms = 3000) {
    return within_ms(ms, [&] { return x.Receive(false) || x.Broken(); }) && !x.Broken();
}

// The engine's side connected to the front end, greeted in the given order.
inline void connect_greeted(Exchange& x, FrontEnd& fe, bool big_endian) {
    ASSERT_TRUE(x.Connect("127.0.0.1", fe.port()));
    ASSERT_TRUE(fe.accept());
    fe.greet(big_endian);
}

}  // namespace kesta::test
