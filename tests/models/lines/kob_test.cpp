// KOB lines: the line's model in case A (server end: the source behind 100 ohm)
// and its far terminal in case B (client end: the load), two processes coupled
// over loopback. Split, the two cases must give what the line gives within one
// case, step by step.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "linecase.hpp"
#include "link/exchange.hpp"
#include "link/protocol.hpp"
#include "network/network.hpp"
#include "run/run.hpp"
#include "support/frontend.hpp"

namespace kesta::test {
namespace {

constexpr Real kTol = 1e-12;
const std::string kLossless = "60.0 60.0 100.0 1e-9 1e-9";
const std::string kOneLine = "0.4 300.0 0.0 0.0 1.0";
const std::vector<std::string> kThreeModes = {"0.75 450.0 0.0 0.0 0 0 0", "0.5 250.0 0.0 0.0 0 0 0",
                                              "0.5 250.0 0.0 0.0 0 0 0"};

std::string server_page(Int n, const std::string& ends) {
    std::string b = "BRANCHES:\n 0 1 RE 100.0 1.0\n";
    for (Int k = 2; k <= n; ++k) b += " " + std::to_string(k) + " 0 R 100.0\n";
    return b + "TLINES:\n" + header_entry("l1", n, ends, "", 1);
}

// Case B: the 900 ohm load at the client end.
const std::string kLoadPage = "BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2);

// Case A of n conductors in a folder of its own.
struct ServerCase {
    LineCase c;
    ServerCase(Int n, const std::vector<std::string>& modes, Int steps) {
        c.subsystems = 1;
        c.nodes = n;
        c.file("l1.tlo", bergeron_block(n, kLossless, modes));
        write_process_case(c, server_page(n, n == 1 ? " 1 1 /" : " 1 1 2 3 /"), steps, n);
    }
    std::string folder() const { return c.dir.path().string(); }
};

// Nothing reported as an error or a warning.
void expect_clean(const std::string& out) {
    EXPECT_EQ(out.find("***ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("***WARN"), std::string::npos) << out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The first case, split: A (build/kesta, two runs) holds the line and the source,
// B (run here, two runs) the 900 ohm load. A's V1 and B's V2 are the lattice of
// the single case in both runs, B's end current the single case's end 2; every
// run asks its ports and only run 1's answers count.
TEST(KobLines, OneConductorSplitEqualsSingle) {
    const int port = free_port();
    ServerCase a(1, {kOneLine}, 100);
    EngineProcess pa(EngineProcess::Alone{answers(2, {port, 1})}, a.folder());

    LineCase b;
    b.subsystems = 1;
    ConsoleAnswers console(std::to_string(port) + "\n2\n");
    Trace t;
    LINE_STEP_SEEN = [&t] {
        t.v2.push_back(VNODE(1, 1));
        t.i1.push_back(TLENDCUR(1, 1, 1));
    };
    const ModelRun r = b.run("BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 100, "", 2);
    ASSERT_EQ(pa.wait(30000), 0) << pa.output();
    ASSERT_FALSE(r.stopped) << r.out;
    expect_clean(r.out);
    expect_clean(pa.output());
    EXPECT_EQ(count_of(r.out, " Enter port number for KOB client l1"), 2u) << r.out;
    EXPECT_EQ(count_of(pa.output(), " Enter port number for KOB server l1"), 2u) << pa.output();

    const Lattice want(300, 8, 100, reflection(900, 300), 100, unit_step);
    ASSERT_EQ(t.v2.size(), 202u);
    for (Int run = 0; run < 2; ++run)
        for (Int k = 0; k <= 100; ++k) {
            SCOPED_TRACE(testing::Message() << "run " << run + 1 << " step " << k);
            const Real v2 = t.v2[run * 101 + k], i = t.i1[run * 101 + k];
            EXPECT_NEAR(v2, want.v2[k], kTol);
            EXPECT_NEAR(i, -v2 / 900.0, kTol);  // into the line: the load's current
        }
    for (auto [k, v] : {std::pair{7, 0.0}, {8, 1.125}, {23, 1.125}, {24, 0.84375}, {39, 0.84375}})
        EXPECT_NEAR(t.v2[k], v, kTol) << k;
    for (Int k = 8; k <= 23; ++k) EXPECT_NEAR(t.i1[k], -0.00125, kTol) << k;

    // A writes its last run: V1 of the lattice, to its 14 digits.
    const auto out = out_values(a.c.dir.path() / "line_01.out");
    ASSERT_EQ(out.size(), 101u) << pa.output();
    for (Int k = 0; k <= 100; ++k) EXPECT_NEAR(out[k].at(0), want.v1[k], kTol) << k;
}

// Three conductors, far ends open in B: both cases are build/kesta processes, and
// A's three end voltages and B's are those of the single case at every step.
TEST(KobLines, ThreeConductorsSplitEqualsSingle) {
    std::vector<std::array<Real, 3>> v1, v2;
    {
        LineCase single;
        single.nodes = 3;
        single.file("l1.tlo", bergeron_block(3, kLossless, kThreeModes));
        LINE_STEP_SEEN = [&] {
            v1.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1)});
            v2.push_back({VNODE(1, 2), VNODE(2, 2), VNODE(3, 2)});
        };
        const std::string page = "BRANCHES:\n 0 1 RE 100.0 1.0\n 2 0 R 100.0\n 3 0 R 100.0\nTLINES:\n" +
                                 header_entry("l1", 3, " 1 1 2 3 /", " 2 4 5 6 /");
        ASSERT_FALSE(single.run(page, 60).stopped);
    }
    const int port = free_port();
    ServerCase a(3, kThreeModes, 60);
    LineCase b;
    b.subsystems = 1;
    b.nodes = 3;
    write_process_case(b, "TLINES:\n" + header_entry("l1", 3, " 1 1 2 3 /", "", 2), 60, 3);
    EngineProcess pa(EngineProcess::Alone{answers(1, {port})}, a.folder());
    EngineProcess pb(EngineProcess::Alone{answers(1, {port})}, b.dir.path().string());
    ASSERT_EQ(pb.wait(30000), 0) << pb.output();
    ASSERT_EQ(pa.wait(30000), 0) << pa.output();
    expect_clean(pa.output());
    expect_clean(pb.output());
    const auto oa = out_values(a.c.dir.path() / "line_01.out"), ob = out_values(b.dir.path() / "line_01.out");
    ASSERT_EQ(oa.size(), 61u);
    ASSERT_EQ(ob.size(), 61u);
    for (Int k = 0; k <= 60; ++k)
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(testing::Message() << "step " << k << " conductor " << p + 1);
            EXPECT_NEAR(oa[k].at(p), v1[k][p], kTol);
            EXPECT_NEAR(ob[k].at(p), v2[k][p], kTol);
        }
    EXPECT_NEAR(ob[12][0], 0.952380952, 1e-9);  // the first arrival of the modes
}

LineCase one_subsystem_with_line() {
    LineCase a;
    a.subsystems = 1;
    a.file("l1.tlo", bergeron_block(1, kLossless, {kOneLine}));
    return a;
}

// Under a front end: B, run here, lists its end at every run start (19, 0, 1,
// "l1") and takes its port from KOB_PORTS; run 2's other port changes nothing,
// and B's V2 is the lattice in both runs (A a build/kesta process alone).
TEST(KobLines, SplitEqualsSingleUnderAFrontEnd) {
    const int port = free_port();
    ServerCase a(1, {kOneLine}, 100);
    EngineProcess pa(EngineProcess::Alone{answers(2, {port, 1})}, a.folder());
    FrontEnd fe;
    std::vector<std::string> lists;
    std::thread script([&] {
        if (!fe.accept(10000)) return;
        fe.greet(false);
        fe.send(fe.frame().put_int(ST_MULTIRUN).put_int(2).put_text("runs"));
        fe.send(fe.frame().put_int(ST_DATAFILE).put_text("case.map"));
        fe.send_code(ST_END);
        for (int run = 1; run <= 2; ++run) {
            auto f = fe.receive_code(KOB_LINELIST, 20000);
            if (!f) return;
            f->get_int();
            const Int servers = f->get_int(), clients = f->get_int();
            lists.push_back(std::to_string(servers) + " " + std::to_string(clients) + " " + f->get_text());
            fe.send(fe.frame().put_int(KOB_PORTS).put_int(1).put_text("127.0.0.1").put_int(run == 1 ? port : 1));
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
            if (!fe.receive_code(RP_TXARRAY, 20000)) return;
            fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
        }
    });
    LineCase b;
    b.subsystems = 1;
    std::vector<Real> v2;
    LINE_STEP_SEEN = [&] { v2.push_back(VNODE(1, 1)); };
    const ModelRun r = b.run_connected("BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 100,
                                       fe.port());
    script.join();
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(pa.wait(30000), 0) << pa.output();
    EXPECT_EQ(lists, (std::vector<std::string>{"0 1 l1", "0 1 l1"}));
    const Lattice want(300, 8, 100, reflection(900, 300), 100, unit_step);
    ASSERT_EQ(v2.size(), 202u);
    for (Int k = 0; k < 202; ++k) EXPECT_NEAR(v2[k], want.v2[k % 101], kTol) << k;
}

// A front end that starts case.map and waits for the case's list of KOB ends.
std::optional<WireFrame> start_to_the_kob_list(FrontEnd& fe) {
    if (!fe.accept(10000)) return std::nullopt;
    fe.greet(false);
    fe.send(fe.frame().put_int(ST_DATAFILE).put_text("case.map"));
    fe.send_code(ST_END);
    return fe.receive_code(KOB_LINELIST, 20000);
}

// Under a front end the server end takes its port from KOB_PORTS and listens on
// every interface, whatever host the frame names: A, run here, meets B (the client
// end, a build/kesta process alone) there, and A's V1 is the lattice.
TEST(KobLines, ServerEndTakesItsPortFromTheFrontEnd) {
    const int port = free_port();
    LineCase b;
    b.subsystems = 1;
    write_process_case(b, kLoadPage, 100, 1);
    EngineProcess pb(EngineProcess::Alone{answers(1, {port})}, b.dir.path().string());
    FrontEnd fe;
    std::thread script([&] {
        if (!start_to_the_kob_list(fe)) return;
        fe.send(fe.frame().put_int(KOB_PORTS).put_int(1).put_text("no.such.host").put_int(port));
        fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
        if (!fe.receive_code(RP_TXARRAY, 20000)) return;
        fe.send(fe.frame().put_int(RQ_CONTINUE).put_int(0));
    });
    const LineCase a = one_subsystem_with_line();
    std::string host;
    Int sport = 0;
    LINE_DYN = [&] {
        host = std::string(KOBHOST(1).trimmed());
        sport = KOBSPORT(1);
    };
    std::vector<Real> v1;
    LINE_STEP_SEEN = [&] { v1.push_back(VNODE(1, 1)); };
    const ModelRun r = a.run_connected(server_page(1, " 1 1 /"), 100, fe.port());
    script.join();
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(pb.wait(30000), 0) << pb.output();
    expect_clean(pb.output());
    EXPECT_EQ(host, "localhost");
    EXPECT_EQ(sport, port);
    const Lattice want(300, 8, 100, reflection(900, 300), 100, unit_step);
    ASSERT_EQ(v1.size(), 101u);
    for (Int k = 0; k <= 100; ++k) EXPECT_NEAR(v1[k], want.v1[k], kTol) << k;
}

// A front end whose KOB_PORTS counts other ends than the case has stops the run
// there; one that sends no KOB_PORTS leaves the ports 0, which the first step
// refuses before any socket.
TEST(KobLines, PortsForOtherEndsOrNoneStopTheRun) {
    struct Row {
        const char* what;
        bool send_ports;
        std::string text, routine;
    };
    for (const Row& row : {Row{"a count of 3 for 2 ends", true,
                               "Total number received does not match the total number of KOB lines", "REC_KOB_PORT"},
                           Row{"no KOB_PORTS", false, "KOB line 'l1': port 0 is not a port number from 1 to 65535.",
                               "KOB_INIT"}}) {
        SCOPED_TRACE(row.what);
        FrontEnd fe;
        std::string frames;
        std::thread script([&] {
            auto f = start_to_the_kob_list(fe);
            if (!f) return;
            frames = f->body();
            if (row.send_ports)
                fe.send(fe.frame().put_int(KOB_PORTS).put_int(3).put_text("a").put_int(1).put_text("b").put_int(2).put_text("c").put_int(3));
            fe.send(fe.frame().put_int(RQ_STEPS).put_int(1000));
            while (auto g = fe.receive(5000)) frames += g->body();
        });
        const LineCase a = one_subsystem_with_line();
        const ModelRun r = a.run_connected(server_page(1, " 1 1 /") + header_entry("l2", 1, " 1 1 /", "", 2), 5, fe.port());
        script.join();
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(frames.substr(0, 18), wire_int(KOB_LINELIST, false) + wire_int(1, false) + wire_int(1, false) + "l1" +
                                            std::string(1, '\0') + "l2" + std::string(1, '\0'));
        EXPECT_NE((r.out + frames).find(row.text), std::string::npos) << r.out;
        EXPECT_NE((r.out + frames).find(row.routine), std::string::npos) << r.out;
    }
}

// A KOB_PORTS frame that ends before its count has broken the link: the run ends
// as for a front end that went away, not on a count the front end never sent.
TEST(KobLines, PortsCutShortEndTheRunAsALostLink) {
    FrontEnd fe;
    std::thread script([&] {
        if (!start_to_the_kob_list(fe)) return;
        fe.send_code(KOB_PORTS);
    });
    const LineCase a = one_subsystem_with_line();
    const ModelRun r = a.run_connected(server_page(1, " 1 1 /") + header_entry("l2", 1, " 1 1 /", "", 2), 5, fe.port());
    script.join();
    EXPECT_EQ(r.out.find("REC_KOB_PORT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The link to VORIK was lost"), std::string::npos) << r.out;
}

// ---- A scripted peer ------------------------------------------------------------

// Case A run here (the engine's server end on port), the peer a client of it.
// The peer plays B: the 900 ohm load behind the line's conductance, its voltage
// from the current record of the step.
struct LoadPeer {
    Real v2 = 0.0;
    Real take(double i) { return v2 = -i / (1.0 / 900 + 1.0 / 300); }
};

std::string hex(const std::string& bytes) {
    std::string h;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        h += buf;
    }
    if (!h.empty()) h.pop_back();
    return h;
}

ModelRun run_server_case(const LineCase& a, Int steps, const std::string& page, const std::function<void(FrontEnd&)>& peer,
                         int port, Int runs = 1) {
    std::thread t([&] {
        FrontEnd p;
        if (p.connect_to(port, 10000)) peer(p);
    });
    std::string ports;  // asked in every run
    for (Int run = 1; run <= runs; ++run) ports += std::to_string(port) + "\n";
    ConsoleAnswers console(ports);
    ModelRun r = a.run(page, steps, "", runs);
    t.join();
    return r;
}

// Case B run here (the engine's client end), the peer its server.
ModelRun run_client_case(Int steps, const std::function<void(FrontEnd&)>& peer) {
    FrontEnd p;
    std::thread t([&] {
        if (p.accept(10000)) peer(p);
    });
    LineCase b;
    b.subsystems = 1;
    ConsoleAnswers console(std::to_string(p.port()) + "\n");
    ModelRun r = b.run(kLoadPage, steps);
    t.join();
    return r;
}

// The peer of a server end run here: reads the greeting and G, sends J of the
// case's start (steps of 50 us).
void greet_and_send_j(FrontEnd& p, Int steps) {
    p.receive_raw(12);
    p.receive();
    p.send(p.frame().put_int(74).put_int(1).put_int(0).put_real(50e-6).put_real(steps * 50e-6));
}

// The engine's server end on the wire: the greeting, G, and I of step 8; a stray
// frame of another code is dropped; with the peer as the load, V1 is the lattice.
// The same lossless line as a Bergeron and as a phase-domain line (D 1/300, one
// group whose only pole is infinite): the same records; the phase-domain end 2
// keeps its history current only in TLENDCUR.
TEST(KobLines, ServerRecordsOnTheWire) {
    const std::string files[] = {
        bergeron_block(1, kLossless, {kOneLine}),
        "FRE-PHASE\nAdmittance\nYc\n 1\nPoles\n 0\n 0.0033333333333333335\nPropagation\nFunction\n 1\nDelays\n"
        " 4e-4\nPoles\n 1\n -1e15\n 0\nResidues\n 1e15\n 0\n",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file.substr(0, 9));
        const int port = free_port();
        LineCase a;
        a.subsystems = 1;
        a.file("l1.tlo", file);
        std::string greeting, g, i8;
        std::vector<Real> v1;
        Real end2_miss = 0;
        LINE_STEP_SEEN = [&] {
            v1.push_back(VNODE(1, 1));
            if (TLINETAB(1, 1) == 2) end2_miss = std::max(end2_miss, std::abs(TLENDCUR(1, 2, 1) + TLPIHIS2(1, 1)));
        };
        const ModelRun r = run_server_case(a, 40, server_page(1, " 1 1 /"), [&](FrontEnd& p) {
            greeting = p.receive_raw(12).value_or("");
            g = p.receive_raw(20).value_or("");
            p.send(p.frame().put_int(74).put_int(1).put_int(0).put_real(50e-6).put_real(40 * 50e-6));
            LoadPeer load;
            for (int k = 0; k <= 40; ++k) {
                if (k == 3) p.send(p.frame().put_int(99).put_real(1.0));
                p.send(p.frame().put_int(72).put_real(k * 50e-6).put_real(load.v2).put_int(0));
                auto f = p.receive();
                if (!f) return;
                if (k == 8) i8 = wire_int(static_cast<std::int32_t>(f->body().size() + 4), false) + f->body();
                f->get_int();
                f->get_real();
                load.take(f->get_real());
            }
        }, port);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(hex(greeting), "78 56 34 12 ea 2e 44 54 fb 21 09 40");
        EXPECT_EQ(hex(g), "14 00 00 00 47 00 00 00 01 00 00 00 4f 1b e8 b4 81 4e 6b 3f");
        EXPECT_EQ(hex(i8), hex(wire_int(28, false) + wire_int(73, false) + wire_real(0.0004, false) +
                               wire_real(-0.005, false) + wire_int(0, false)));
        const Lattice want(300, 8, 100, reflection(900, 300), 40, unit_step);
        ASSERT_EQ(v1.size(), 41u);
        for (Int k = 0; k <= 40; ++k) EXPECT_NEAR(v1[k], want.v1[k], kTol) << k;
        EXPECT_EQ(end2_miss, 0.0);
    }
}

// The engine's client end against a big-endian server: J in the server's order,
// every number reversed both ways; the peer sends the single case's end-2 history
// currents, and the load then sees the lattice's V2.
TEST(KobLines, ClientReversesEveryNumberAfterABigEndianGreeting) {
    FrontEnd peer;
    const Lattice want(300, 8, 100, reflection(900, 300), 30, unit_step);
    std::vector<Real> h_volts;
    std::string j;
    std::thread t([&] {
        if (!peer.accept(10000)) return;
        peer.greet(true);
        auto f = peer.receive();
        if (!f) return;
        j = hex(f->body());
        peer.send(peer.frame().put_int(71).put_int(1).put_real(1.0 / 300));
        for (int k = 0; k <= 30; ++k) {
            auto h = peer.receive();
            if (!h) return;
            h->get_int();
            h->get_real();
            h_volts.push_back(h->get_real());
            peer.send(peer.frame().put_int(73).put_real(k * 50e-6).put_real(-(1.0 / 900 + 1.0 / 300) * want.v2[k]).put_int(0));
        }
    });
    LineCase b;
    b.subsystems = 1;
    ConsoleAnswers console(std::to_string(peer.port()) + "\n");
    std::vector<Real> v2;
    LINE_STEP_SEEN = [&] { v2.push_back(VNODE(1, 1)); };
    const ModelRun r = b.run("BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 30);
    t.join();
    ASSERT_FALSE(r.stopped) << r.out;
    WireFrame jw(true);
    jw.put_int(74).put_int(1).put_int(0).put_real(50e-6).put_real(30 * 50e-6);
    EXPECT_EQ(j, hex(jw.body()));
    ASSERT_EQ(v2.size(), 31u);
    ASSERT_EQ(h_volts.size(), 31u);
    for (Int k = 0; k <= 30; ++k) {
        EXPECT_NEAR(v2[k], want.v2[k], kTol) << k;
        EXPECT_NEAR(h_volts[k], k == 0 ? 0.0 : want.v2[k - 1], kTol) << k;  // the previous solution's
    }
}

// Records that do not fit the line stop the run; more signals than the end
// receives warn once a run and only the first is kept.
TEST(KobLines, RecordsThatDoNotFitTheLine) {
    {  // G for two conductors to a one-conductor client end.
        const ModelRun r = run_client_case(5, [](FrontEnd& p) {
            p.greet(false);
            p.receive();
            p.send(p.frame().put_int(71).put_int(2).put_real(1).put_real(2).put_real(3));
            p.closed_by_peer(10000);
        });
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(" KOB line 'l1': record G of 36 bytes does not fit the line (20 expected)."),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by KOB_INIT"), std::string::npos) << r.out;
    }
    {  // A J that asks for the check, 4 bytes short.
        const ModelRun r = run_server_case(one_subsystem_with_line(), 5, server_page(1, " 1 1 /"), [](FrontEnd& p) {
            p.receive_raw(12);
            p.receive();
            p.send(p.frame().put_int(74).put_int(1).put_int(0).put_real(50e-6).put_int(0));
            p.closed_by_peer(10000);
        }, free_port());
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(" KOB line 'l1': record J of 28 bytes does not fit the line (32 expected)."),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by KOB_INIT"), std::string::npos) << r.out;
    }
    {  // An H 8 bytes short.
        const int port = free_port();
        const ModelRun r = run_server_case(one_subsystem_with_line(), 5, server_page(1, " 1 1 /"), [](FrontEnd& p) {
            greet_and_send_j(p, 5);
            p.send(p.frame().put_int(72).put_real(0.0).put_int(0));
            p.closed_by_peer(10000);
        }, port);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(" KOB line 'l1': record H of 20 bytes does not fit the line (28 expected)."),
                  std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by TLINE_STEP"), std::string::npos) << r.out;
    }
    {  // Three signals to an end that receives one, in two runs: a warning each run.
        const int port = free_port();
        std::vector<std::array<Real, 2>> seen;
        LINE_STEP_SEEN = [&] { seen.push_back({CSC_RECV(1), CSC_RECV(2)}); };
        const ModelRun r = run_server_case(one_subsystem_with_line(), 3, server_page(1, " 1 1 1 0 1 1"), [](FrontEnd& p) {
            for (int run = 1; run <= 2; ++run) {
                if (run == 1) p.receive_raw(12);
                p.receive();  // G
                p.send(p.frame().put_int(74).put_int(1).put_int(0).put_real(50e-6).put_real(3 * 50e-6));
                for (int k = 0; k <= 3; ++k) {
                    p.send(p.frame().put_int(72).put_real(0.0).put_real(0.0).put_int(3).put_real(k + 7).put_real(1).put_real(2));
                    if (!p.receive()) return;
                }
            }
        }, port, 2);
        ASSERT_FALSE(r.stopped) << r.out;
        EXPECT_EQ(count_of(r.out, "***WARN*** Control Signal Transfer Dimension mismatch in line/cable l1"), 2u) << r.out;
        ASSERT_EQ(seen.size(), 8u);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(seen[k], (std::array<Real, 2>{k % 4 + 7.0, 0.0})) << k;
    }
}

// Two client ends on one node whose G records arrive out of their order (l2's
// first): the matrices still enter the node's conductance in client order, after
// both have come, so the sum's last bits do not hang on the timing of the peers.
TEST(KobLines, ClientMatricesEnterInClientOrder) {
    const Real g[2] = {1.0 / 300, 1.0 / 700}, r = 900.0;
    FrontEnd peer[2];
    auto serve = [&](int n) {
        FrontEnd& p = peer[n];
        if (!p.accept(10000)) return;
        p.greet(false);
        if (!p.receive()) return;  // J
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        p.send(p.frame().put_int(71).put_int(1).put_real(g[n]));
        for (int k = 0; k <= 2; ++k) {
            if (!p.receive()) return;
            p.send(p.frame().put_int(73).put_real(k * 50e-6).put_real(0.0).put_int(0));
        }
    };
    std::thread t1([&] { serve(0); }), t2([&] { serve(1); });
    LineCase b;
    b.subsystems = 1;
    ConsoleAnswers console(std::to_string(peer[0].port()) + "\n" + std::to_string(peer[1].port()) + "\n");
    Real diag = 0.0;
    LINE_STEP_SEEN = [&] {
        GmView gm;
        GETGM(1, gm);
        if (NSTEP == 0) diag = gm(1, 1);
    };
    const ModelRun run = b.run("BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2) +
                                   header_entry("l2", 1, " 1 1 /", "", 2),
                               2);
    t1.join();
    t2.join();
    ASSERT_FALSE(run.stopped) << run.out;
    ASSERT_NE((1.0 / r + g[0]) + g[1], (1.0 / r + g[1]) + g[0]);  // the two orders differ
    EXPECT_EQ(diag, (1.0 / r + g[0]) + g[1]);
}

// A J whose integer is not 1 asks for no check: a start it does not carry (and
// would not match) is accepted, and the case runs to its finish.
TEST(KobLines, AJThatOptsOutIsNotChecked) {
    const ModelRun r = run_server_case(one_subsystem_with_line(), 3, server_page(1, " 1 1 /"), [](FrontEnd& p) {
        p.receive_raw(12);
        p.receive();
        p.send(p.frame().put_int(74).put_int(0));
        for (int k = 0; k <= 3; ++k) {
            p.send(p.frame().put_int(72).put_real(0.0).put_real(0.0).put_int(0));
            if (!p.receive()) return;
        }
    }, free_port());
    EXPECT_FALSE(r.stopped) << r.out;
    expect_clean(r.out);
}

// A J that asks for the check with a time step or finish time that is not a
// number differs from every start: the run check stops the run.
TEST(KobLines, AJOfNoNumberFailsTheRunCheck) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    for (const std::pair<Real, Real>& j : {std::pair{nan, 3 * 50e-6}, std::pair{50e-6, nan}}) {
        const Real delt = j.first, fintim = j.second;
        SCOPED_TRACE(std::isnan(delt) ? "time step" : "finish time");
        const ModelRun r = run_server_case(one_subsystem_with_line(), 3, server_page(1, " 1 1 /"), [&](FrontEnd& p) {
            p.receive_raw(12);
            p.receive();
            p.send(p.frame().put_int(74).put_int(1).put_int(0).put_real(delt).put_real(fintim));
            for (int k = 0; k <= 3; ++k) {
                p.send(p.frame().put_int(72).put_real(0.0).put_real(0.0).put_int(0));
                if (!p.receive()) return;
            }
        }, free_port());
        EXPECT_TRUE(r.stopped) << r.out;
        EXPECT_NE(r.out.find(" Projects linked with KOB lines have different"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by KOB_INIT"), std::string::npos) << r.out;
    }
}

// A partner that breaks the link or falls silent while a record is awaited: a
// greeting of another key or a frame of an impossible length stops at once with
// the lost-connection line; no record within the limit names the limit. Each
// stops under the routine of its wait and closes the connection, so the partner
// learns of it.
TEST(KobLines, ABrokenOrSilentPartnerStopsTheWait) {
    const std::string lost = " KOB line 'l1': the connection to the other case is lost.";
    const std::string silent = " KOB line 'l1': no record from the other case within 1 s.";
    struct Row {
        const char* what;
        bool engine_serves;
        std::function<void(FrontEnd&)> peer;
        std::string text;
        std::string routine;
    };
    const std::vector<Row> rows = {
        {"a greeting of another key", false,
         [](FrontEnd& p) { p.send_raw(wire_int(0x11111111, false) + wire_real(3.14159265359, false)); }, lost, "KOB_INIT"},
        {"a frame of 2 bytes", true,
         [](FrontEnd& p) {
             greet_and_send_j(p, 5);
             p.send_raw(wire_int(2, false));
         },
         lost, "TLINE_STEP"},
        {"no G", false,
         [](FrontEnd& p) {
             p.greet(false);
             p.receive();
         },
         silent, "KOB_INIT"},
        {"no H", true, [](FrontEnd& p) { greet_and_send_j(p, 5); }, silent, "TLINE_STEP"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bool closed = false;
        const auto peer = [&](FrontEnd& p) {
            row.peer(p);
            closed = p.closed_by_peer(10000);
        };
        LINE_DYN = [] { KOB_WAIT_LIMIT = 1.0; };
        const auto start = std::chrono::steady_clock::now();
        const ModelRun r = row.engine_serves
                               ? run_server_case(one_subsystem_with_line(), 5, server_page(1, " 1 1 /"), peer, free_port())
                               : run_client_case(5, peer);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(row.text), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by " + row.routine), std::string::npos) << r.out;
        EXPECT_TRUE(closed);
        EXPECT_LT(took, row.text == lost ? 0.9 : 3.0);  // a broken link does not wait for the limit
    }
}

// ---- Stops -----------------------------------------------------------------------

// Ports are checked before any socket; a port in use cannot be listened on; a
// client whose server never comes gives up at the limit, one pass a second, and a
// server whose client never comes names its end.
TEST(KobLines, PortsAndConnectionStops) {
    const std::string two_servers = "BRANCHES:\n 0 1 RE 100.0 1.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 1) +
                                    header_entry("l2", 1, " 1 1 /", "", 1);
    {
        LineCase a = one_subsystem_with_line();
        a.file("l2.tlo", bergeron_block(1, kLossless, {kOneLine}));
        ConsoleAnswers console("5101\n5101\n");
        const ModelRun r = a.run(two_servers, 5);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(" KOB line 'l2': port 5101 is also the port of KOB line 'l1'."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("by KOB_INIT"), std::string::npos) << r.out;
    }
    {
        LineCase a = one_subsystem_with_line();
        ConsoleAnswers console("70000\n");
        const ModelRun r = a.run(server_page(1, " 1 1 /"), 5);
        EXPECT_NE(r.out.find(" KOB line 'l1': port 70000 is not a port number from 1 to 65535."), std::string::npos) << r.out;
    }
    {
        FrontEnd taken;
        LineCase a = one_subsystem_with_line();
        ConsoleAnswers console(std::to_string(taken.port()) + "\n");
        const ModelRun r = a.run(server_page(1, " 1 1 /"), 5);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.out.find(" KOB line 'l1': cannot listen on port " + std::to_string(taken.port()) + "."),
                  std::string::npos) << r.out;
    }
    {  // No server within 5 s: a connect a second, five in all (a loaded machine may lose or
       // gain one at the edge; an unpaced retry makes thousands).
        LineCase b;
        b.subsystems = 1;
        const int port = free_port();
        ConsoleAnswers console(std::to_string(port) + "\n");
        LINE_DYN = [] { KOB_WAIT_LIMIT = 5.0; };
        Exchange::ConnectCalls = 0;
        const auto start = std::chrono::steady_clock::now();
        const ModelRun r = b.run("BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 5);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(r.stopped);
        EXPECT_GE(took, 4.9);
        EXPECT_LT(took, 8.0);
        EXPECT_GE(Exchange::ConnectCalls.load(), 4);
        EXPECT_LE(Exchange::ConnectCalls.load(), 6);
        EXPECT_NE(r.out.find(" KOB line 'l1', port " + std::to_string(port) + ": not connected"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" KOB Connections cannot be established."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ERROR: Abnormal termination of KESTA by KOB_CLIENT"), std::string::npos) << r.out;
        // The link layer's failure text once for the end, not once a pass.
        EXPECT_EQ(count_of(r.out, "Connection Refused"), 1u) << r.out;
    }
    {  // A server whose client never comes: its end named, the stop the server's.
        const int port = free_port();
        ConsoleAnswers console(std::to_string(port) + "\n");
        LINE_DYN = [] { KOB_WAIT_LIMIT = 1.0; };
        const ModelRun r = one_subsystem_with_line().run(server_page(1, " 1 1 /"), 5);
        EXPECT_TRUE(r.stopped);
        for (const std::string& line : {" KOB line 'l1', port " + std::to_string(port) + ": not connected",
                                        std::string(" KOB Connections cannot be established."),
                                        std::string("ERROR: Abnormal termination of KESTA by KOB_INIT")})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

// A server that takes no connection: its accept queue, room for one, holds a
// connection nobody accepts, so the kernel drops every further SYN and a connect
// to it waits for its own bound.
class SilentServer {
public:
    SilentServer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const bool up = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 0) == 0 &&
                        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
                        ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        EXPECT_TRUE(up) << std::strerror(errno);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() {
        ::close(filler_);
        ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port_ = 0;
};

// A server that never answers: each connect gives up after 2 s (a watcher thread
// times the connect() calls), so a limit of 5 s makes about three attempts and ends
// as when no server listens. An unbounded connect would wait minutes in its first.
TEST(KobLines, AConnectToASilentServerGivesUpAfterTwoSeconds) {
    using Clock = std::chrono::steady_clock;
    SilentServer silent;
    LineCase b;
    b.subsystems = 1;
    ConsoleAnswers console(std::to_string(silent.port()) + "\n");
    LINE_DYN = [] { KOB_WAIT_LIMIT = 5.0; };
    Exchange::ConnectCalls = 0;
    std::vector<Clock::time_point> calls;  // when each connect() began, to within a few ms
    std::atomic<bool> done = false;
    std::thread watch([&] {
        for (Int seen = 0; !done; std::this_thread::sleep_for(std::chrono::milliseconds(2)))
            for (const Int now = Exchange::ConnectCalls; seen < now; ++seen) calls.push_back(Clock::now());
    });
    const Clock::time_point start = Clock::now();
    const ModelRun r = b.run("BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 5);
    const Clock::time_point end = Clock::now();
    done = true;
    watch.join();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    EXPECT_TRUE(r.stopped);
    EXPECT_GE(seconds(end - start), 4.9);
    EXPECT_LT(seconds(end - start), 9.0);
    EXPECT_GE(calls.size(), 2u);
    EXPECT_LE(calls.size(), 4u);
    for (std::size_t n = 0; n < calls.size(); ++n) {
        // Under 1.5 s the peer refused (the passes are a second apart): not what this checks.
        const double took = seconds((n + 1 < calls.size() ? calls[n + 1] : end) - calls[n]);
        EXPECT_GT(took, 1.5) << "attempt " << n + 1;
        EXPECT_LT(took, 2.6) << "attempt " << n + 1;
    }
    for (const std::string& line : {" KOB line 'l1', port " + std::to_string(silent.port()) + ": not connected",
                                    std::string(" KOB Connections cannot be established."),
                                    std::string("ERROR: Abnormal termination of KESTA by KOB_CLIENT")})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(count_of(r.out, "Connection Timed Out"), 1u) << r.out;
}

// The server pa stops with the run check; the client pb then stops within 2 s
// with the lost-connection line, under the routine of the wait it was in.
void expect_run_check_stops(EngineProcess& pa, EngineProcess& pb, const std::string& routine) {
    EXPECT_NE(pa.wait(30000), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(pb.wait(30000), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    for (const char* s : {" Projects linked with KOB lines have different", "  startup times, time steps or finish times.",
                          "ERROR: Abnormal termination of KESTA by KOB_INIT"})
        EXPECT_NE(pa.output().find(s), std::string::npos) << s << "\n" << pa.output();
    EXPECT_NE(pb.output().find(" KOB line 'l1': the connection to the other case is lost."), std::string::npos) << pb.output();
    EXPECT_NE(pb.output().find("ERROR: Abnormal termination of KESTA by " + routine), std::string::npos) << pb.output();
}

// Different time steps: the server stops with the run check, and the client,
// already in its first line step, learns at once that its partner is gone.
TEST(KobLines, DifferentTimeStepsStopBothCases) {
    const int port = free_port();
    ServerCase a(1, {kOneLine}, 100);
    LineCase b;
    b.subsystems = 1;
    b.delt = 25e-6;
    write_process_case(b, "BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 200, 1);
    EngineProcess pa(EngineProcess::Alone{answers(1, {port})}, a.folder());
    EngineProcess pb(EngineProcess::Alone{answers(1, {port})}, b.dir.path().string());
    expect_run_check_stops(pa, pb, "TLINE_STEP");
}

// Both cases run from data to step 200 and write snapshots at step 100. From
// them: A continued against B from data stops both, since B sends J before it
// waits for G and A's run check refuses B's start step (B, still waiting for G,
// learns at once that its partner is gone); both continued go on as the whole
// run did, to the last digit of the output files.
TEST(KobLines, SnapshotStarts) {
    ServerCase a(1, {kOneLine}, 200);
    LineCase b;
    b.subsystems = 1;
    write_process_case(b, kLoadPage, 200, 1);
    const std::string whole = "0\n1\n0.005\nsnap\ncase.map\n1\n1\nline\n0\n";
    const std::string continued = "1\n0\n0\n1\n1\ncont\n0\nsnap.snp\n0.005\n";
    {
        const int port = free_port();
        EngineProcess pa(EngineProcess::Alone{whole + std::to_string(port) + "\n"}, a.folder());
        EngineProcess pb(EngineProcess::Alone{whole + std::to_string(port) + "\n"}, b.dir.path().string());
        ASSERT_EQ(pb.wait(30000), 0) << pb.output();
        ASSERT_EQ(pa.wait(30000), 0) << pa.output();
    }
    {
        SCOPED_TRACE("A continued, B from data");
        const int port = free_port();
        EngineProcess pa(EngineProcess::Alone{continued + std::to_string(port) + "\n"}, a.folder());
        EngineProcess pb(EngineProcess::Alone{answers(1, {port})}, b.dir.path().string());
        expect_run_check_stops(pa, pb, "KOB_INIT");
        EXPECT_NE(pa.output().find(" Enter port number for KOB server l1"), std::string::npos) << pa.output();
    }
    {
        SCOPED_TRACE("both continued");
        const int port = free_port();
        EngineProcess pa(EngineProcess::Alone{continued + std::to_string(port) + "\n"}, a.folder());
        EngineProcess pb(EngineProcess::Alone{continued + std::to_string(port) + "\n"}, b.dir.path().string());
        ASSERT_EQ(pb.wait(30000), 0) << pb.output();
        ASSERT_EQ(pa.wait(30000), 0) << pa.output();
        expect_clean(pa.output());
        expect_clean(pb.output());
        for (const TempDir* dir : {&a.c.dir, &b.dir}) {
            const std::vector<std::string> w = lines_of(read_file(dir->path() / "line_01.out"));
            const std::vector<std::string> c = lines_of(read_file(dir->path() / "cont_01.out"));
            ASSERT_EQ(w.size(), 202u);
            ASSERT_EQ(c.size(), 101u);  // the title, then steps 101 to 200
            EXPECT_EQ(std::vector<std::string>(c.begin() + 1, c.end()), std::vector<std::string>(w.begin() + 102, w.end()));
        }
    }
}

// Processor time of a process so far, in seconds.
double cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(s.substr(s.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> f; ++k) {
        if (k == 14) utime = std::stol(f);
        if (k == 15) stime = std::stol(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether the kernel holds an established TCP connection on the loopback port.
bool connected_on(int port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state;
            f >> slot >> local >> remote >> state;
            const auto port_of = [](const std::string& a) { return std::stoi(a.substr(a.rfind(':') + 1), nullptr, 16); };
            if (state == "01" && (port_of(local) == port || port_of(remote) == port)) return true;
        }
    }
    return false;
}

// A 5 s run: a partner stopped for 3 s costs the waiting case no processor time,
// and both then finish; a partner killed stops the survivor at once, naming the line.
TEST(KobLines, APartnerThatStopsOrDies) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "stopped");
        const int port = free_port();
        ServerCase a(1, {kOneLine}, 100000);
        LineCase b;
        b.subsystems = 1;
        write_process_case(b, "BRANCHES:\n 1 0 R 900.0\nTLINES:\n" + header_entry("l1", 1, " 1 1 /", "", 2), 100000, 1);
        EngineProcess pa(EngineProcess::Alone{answers(1, {port})}, a.folder());
        EngineProcess pb(EngineProcess::Alone{answers(1, {port})}, b.dir.path().string());
        // Connected, then stepping: B has used a fifth of a second of processor time
        // since it connected (waiting for its partner it uses none). A slow start
        // alone may use that much before B connects.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!connected_on(port) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(connected_on(port));
        const double connected_at = cpu_seconds(pb.pid());
        while (cpu_seconds(pb.pid()) < connected_at + 0.2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (kill) {
            ::kill(pa.pid(), SIGKILL);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_NE(pb.wait(10000), 0);
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
            EXPECT_NE(pb.output().find(" KOB line 'l1': the connection to the other case is lost."), std::string::npos)
                << pb.output();
        } else {
            ::kill(pa.pid(), SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const double before = cpu_seconds(pb.pid());
            std::this_thread::sleep_for(std::chrono::seconds(3));
            EXPECT_LT(cpu_seconds(pb.pid()) - before, 0.1);
            ::kill(pa.pid(), SIGCONT);
            EXPECT_EQ(pa.wait(60000), 0) << pa.output();
            EXPECT_EQ(pb.wait(60000), 0) << pb.output();
        }
    }
}

}  // namespace
}  // namespace kesta::test
