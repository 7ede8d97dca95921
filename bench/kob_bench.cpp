// Two cases coupled by a three-conductor KOB line with two control signals each
// way, over loopback: the case holding the line runs here, its partner in a
// forked process. Every step of the run here is timed (its two waits for the
// partner included); beside it, a bare poll/send ping-pong of frames of the same
// sizes between two processes shows what the transport alone costs.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "models/lines/linecase.hpp"  // the test case of the line tests
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/frontend.hpp"

namespace kesta {
namespace {

using Clock = std::chrono::steady_clock;
// Shared by both ends of the coupled run and by the ping-pong, so partners stop after the same
// number of exchanges and the two rows compare like with like.
constexpr Int kSteps = 10000;

struct Figures {
    double median_us = 0, p99_us = 0;
};

// Takes its own copy because sorting destroys the time order. The sample must not be empty, since
// an element is read in any case.
Figures figures(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    // For 10000 intervals these are elements 5000 and 9900 of the sorted list; with an even count
    // the median is the upper of the two middle values, not their mean.
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

const std::string kModes = "60.0 60.0 100.0 1e-9 1e-9";
// Each end sends slots 1-2 and receives into slots 1-2.
const std::string kEnd = " 1 1 2 3 1 2 1 2";

// The whole life of the forked process: it never returns to the benchmark loop, and its exit code
// (0 for a full run, 1 for a stopped one) is how the parent learns the outcome.
void run_client(int port) {
    test::LineCase b;
    b.subsystems = 1;
    b.nodes = 3;
    test::ConsoleAnswers console(std::to_string(port) + "\n");
    test::LINE_DYN = [] { CSC_SEND(1) = CSC_SEND(2) = TIME; };
    // Same line name, conductors and step count as in kob_step; the last argument is 2 here and 1
    // there. Only the other process writes l1.tlo.
    const test::ModelRun r = b.run("TLINES:\n" + test::header_entry("l1", 3, kEnd, "", 2), kSteps);
    std::filesystem::remove_all(b.dir.path());  // no destructors run past _exit
    ::_exit(r.stopped ? 1 : 0);
}

void kob_step(benchmark::State& state) {
    for (auto _ : state) {
        // Picked before the fork, so both processes hold the same number and each can give it as
        // its console answer.
        const int port = test::free_port();
        const pid_t child = ::fork();
        // Branches off before the parent builds its LineCase, so the child owns only its own case
        // and folder.
        if (child == 0) run_client(port);
        test::LineCase a;
        a.subsystems = 1;
        a.nodes = 3;
        a.file("l1.tlo", test::bergeron_block(3, kModes, {"0.75 450.0 0.0 0.0 0 0 0", "0.5 250.0 0.0 0.0 0 0 0",
                                                          "0.5 250.0 0.0 0.0 0 0 0"}));
        test::ConsoleAnswers console(std::to_string(port) + "\n");
        std::vector<double> us;
        // Reserved ahead so that no push_back reallocates in the middle of a timed step.
        us.reserve(kSteps + 1);
        Clock::time_point last{};
        test::LINE_DYN = [] { CSC_SEND(1) = CSC_SEND(2) = TIME; };
        test::LINE_STEP_SEEN = [&] {
            const Clock::time_point now = Clock::now();
            // An interval runs from one call of this hook to the next, so it spans a complete
            // step. The stamp below is taken even when nothing is stored, which gives the first
            // stored interval its starting point.
            if (NSTEP > 1) us.push_back(std::chrono::duration<double, std::micro>(now - last).count());
            last = now;
        };
        const test::ModelRun r = a.run("BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\nTLINES:\n" +
                                     test::header_entry("l1", 3, kEnd, "", 1),
                                 kSteps);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A non-zero status covers both an exit code of 1 and a child ended by a signal. Checking
        // before figures() keeps a broken run out of the results.
        if (r.stopped || status != 0) {
            state.SkipWithError("the coupled run stopped");
            return;
        }
        const Figures f = figures(us);
        // The sum is in microseconds and the library wants seconds: 10000 steps of 30 us give 0.3
        // s.
        state.SetIterationTime(std::accumulate(us.begin(), us.end(), 0.0) * 1e-6);
        state.counters["median_us"] = f.median_us;
        state.counters["p99_us"] = f.p99_us;
    }
}

// The frames of a step: H (20 + 8·3 + 8·2 = 60 bytes) one way, I of the same size back.
constexpr std::size_t kFrame = 60;

// TCP keeps no frame boundaries, so a 60-byte frame may arrive as 24 and then 36 bytes; the loop
// goes on until all n are in. It returns false on an error or when the peer has closed.
bool read_all(int s, char* p, std::size_t n) {
    while (n > 0) {
        pollfd q{s, POLLIN, 0};
        // Waits without a time limit.
        if (::poll(&q, 1, -1) <= 0) return false;
        const ssize_t r = ::recv(s, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void ping_pong(benchmark::State& state) {
    for (auto _ : state) {
        const int l = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname writes it back
        // here before the fork, and the child connects to it. As the socket already listens, the
        // child may connect before accept is reached.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(l, 1);
        ::getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len);
        // Turns off Nagle's algorithm at both ends, which could otherwise hold back small frames.
        const int one = 1;
        const pid_t child = ::fork();
        if (child == 0) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
            char buf[kFrame] = {};
            for (Int k = 0; k <= kSteps; ++k) {
                // The child sends first and the parent reads first. If both began by reading,
                // neither would ever proceed.
                if (::send(s, buf, kFrame, 0) != static_cast<ssize_t>(kFrame) || !read_all(s, buf, kFrame)) ::_exit(1);
            }
            ::_exit(0);
        }
        const int s = ::accept(l, nullptr, nullptr);
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<double> us;
        us.reserve(kSteps + 1);
        char buf[kFrame] = {};
        Clock::time_point last{};
        for (Int k = 0; k <= kSteps; ++k) {
            if (!read_all(s, buf, kFrame) || ::send(s, buf, kFrame, 0) != static_cast<ssize_t>(kFrame)) break;
            const Clock::time_point now = Clock::now();
            // The first exchange only sets the stamp, so 10001 exchanges yield 10000 intervals.
            if (k > 0) us.push_back(std::chrono::duration<double, std::micro>(now - last).count());
            last = now;
        }
        ::close(s);
        ::close(l);
        ::waitpid(child, nullptr, 0);
        const Figures f = figures(us);
        state.SetIterationTime(std::accumulate(us.begin(), us.end(), 0.0) * 1e-6);
        state.counters["median_us"] = f.median_us;
        state.counters["p99_us"] = f.p99_us;
    }
}

// One iteration is already 10000 steps, and the counters describe that single run.
BENCHMARK(kob_step)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ping_pong)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kesta

BENCHMARK_MAIN();
