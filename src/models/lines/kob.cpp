// KOB lines: a line whose model lives in one case (the server end) and whose far
// terminal lies in another case running beside it (the client end). The ends meet
// over one TCP connection per line. At the first step of a run the server hands
// the client the line's interface matrix (time zero) and the client sends its
// start for the server to check; every step the client sends its terminal
// voltages and the server sends back the far-end history currents.
//
// The partner is another process and outside input: every wait sleeps in poll()
// over the ends still pending, is bounded by KOB_WAIT_LIMIT, and a connection
// that breaks while awaited stops the run at once; every record's size is checked
// against the line before it is read.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "link/linkif.hpp"
#include "link/protocol.hpp"
#include "link/socklists.hpp"
#include "models/lines/entries.hpp"
#include "models/lines/lines.hpp"
#include "models/lines/setup.hpp"
#include "network/network.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "run/storage_model.hpp"

namespace kesta {

using namespace lines;

namespace {

using Clock = std::chrono::steady_clock;

// Record codes: the character codes of their letters.
constexpr Int kRecG = 'G', kRecH = 'H', kRecI = 'I', kRecJ = 'J';

struct KobEnd {
    Int row = 0;    // row of TLINETAB
    Int index = 0;  // server or client index
    Int port = 0;
    Exchange* link = nullptr;
    bool warned = false;  // the signal-count mismatch, once a run
};

// Filed in run 1 with their connections, which last for the process.
std::vector<KobEnd> servers, clients;
std::vector<Exchange*> pending;  // the ends a wait still sleeps on

const bool restorable = on_restore_start([] {
    servers.clear();
    clients.clear();
    pending.clear();
});

std::string name_of(const KobEnd& e) { return std::string(TLINENAME(e.row).trimmed()); }

[[noreturn]] void stop(const std::string& text, const char* routine) {
    COMPMSG(0, 0, 2, 1, text);
    ABORTRUN(Text12(routine), 0);
}

[[noreturn]] void lost(const KobEnd& e, const char* routine) {
    stop("KOB line '" + name_of(e) + "': the connection to the other case is lost.", routine);
}

[[noreturn]] void misfit(const KobEnd& e, char letter, Int bytes, std::int64_t expected, const char* routine) {
    stop("KOB line '" + name_of(e) + "': record " + letter + " of " + std::to_string(bytes) +
             " bytes does not fit the line (" + std::to_string(expected) + " expected).",
         routine);
}

std::string limit_text() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", KOB_WAIT_LIMIT);
    return buf;
}

Clock::time_point deadline() {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(KOB_WAIT_LIMIT));
}

int ms_until(Clock::time_point t) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(d + 1, 0, 1000000));
}

// Waits until done(e) has been true for every end of the list, sleeping in poll()
// over those still pending. flags are the ends' KOBSFLAG or KOBCFLAG.
template <class Done>
void await(std::vector<KobEnd>& ends, FArray<Int, 1>& flags, const char* routine, Done done) {
    for (const KobEnd& e : ends) flags(e.index) = 0;
    std::size_t served = 0;
    const Clock::time_point until = deadline();
    for (;;) {
        pending.clear();
        for (KobEnd& e : ends) {
            if (flags(e.index)) continue;
            if (done(e)) {
                flags(e.index) = 1;
                ++served;
                continue;
            }
            if (e.link->Broken()) lost(e, routine);
            pending.push_back(e.link);
        }
        if (served == ends.size()) return;
        if (interrupt_signal()) INTERRUPTSTOP();
        if (Clock::now() >= until) {
            for (const KobEnd& e : ends)
                if (!flags(e.index))
                    stop("KOB line '" + name_of(e) + "': no record from the other case within " + limit_text() + " s.",
                         routine);
        }
        WaitLinks(pending, ms_until(until));
    }
}

// Takes whole frames from the end until one of the code has come (true) or none
// is waiting (false); frames of other codes are dropped.
bool took(const KobEnd& e, Int code) {
    while (e.link->Receive(false))
        if (e.link->GetInt() == code) return true;
    return false;
}

Int frame_bytes(const KobEnd& e) { return e.link->Reader().FrameLength(); }

// ---- Records ------------------------------------------------------------------

// The control signals that follow the terminal values of H and I: n from the
// record, at most the end's receive count stored.
void take_signals(KobEnd& e, Int n) {
    const Int start = TLINETAB(e.row, kRecv1), count = TLINETAB(e.row, kRecv1 + 1);
    if (n != count && !e.warned) {
        e.warned = true;
        COMPWARN(0, 0, 1, "Control Signal Transfer Dimension mismatch in line/cable " + name_of(e));
    }
    const Int kept = std::min(n, count);
    for (Int i = 0; i < kept; ++i) CSC_RECV(start + i) = e.link->GetDouble();
}

void put_signals(const KobEnd& e) {
    const Int start = TLINETAB(e.row, kSend1), n = TLINETAB(e.row, kSend1 + 1);
    e.link->PutInt(n);
    for (Int i = 0; i < n; ++i) e.link->PutDouble(CSC_SEND(start + i));
}

void send(const KobEnd& e, const char* routine) {
    e.link->Send();
    if (e.link->Broken()) lost(e, routine);
}

// H or I: code, time, K terminal values, n, n signals. Checks the size and reads
// up to the K values (into value(k, v)); then the signals.
template <class Value>
void take_terminal(KobEnd& e, char letter, Value value) {
    const Int k = TLINETAB(e.row, kCount), b = frame_bytes(e);
    const std::int64_t base = 20 + 8 * std::int64_t{k};
    if (b < base) misfit(e, letter, b, base, "TLINE_STEP");
    e.link->GetDouble();  // the partner's time, not used
    for (Int c = 1; c <= k; ++c) value(c, e.link->GetDouble());
    const Int n = e.link->GetInt();
    const std::int64_t want = base + 8 * std::int64_t{std::max(n, 0)};
    if (n < 0 || b != want) misfit(e, letter, b, want, "TLINE_STEP");
    take_signals(e, n);
}

// ---- Connection phase -------------------------------------------------------

// The ends of the case in row order, with their ports.
void file_ends() {
    servers.clear();
    clients.clear();
    for (Int r = 1; r <= TLINECNT; ++r) {
        const Int kob = TLINETAB(r, kKob);
        if (kob == kServer) servers.push_back({r, static_cast<Int>(servers.size()) + 1, 0, nullptr, false});
        if (kob == kClient) clients.push_back({r, static_cast<Int>(clients.size()) + 1, 0, nullptr, false});
    }
    for (KobEnd& e : servers) e.port = KOBSPORT(e.index);
    for (KobEnd& e : clients) e.port = KOBCPORT(e.index);
    pending.reserve(servers.size() + clients.size());
}

// Ports name the connections: each a port number, distinct within its list.
void check_ports(const std::vector<KobEnd>& ends) {
    for (std::size_t n = 0; n < ends.size(); ++n) {
        const KobEnd& e = ends[n];
        const std::string head = "KOB line '" + name_of(e) + "': port " + std::to_string(e.port);
        if (e.port < 1 || e.port > 65535) stop(head + " is not a port number from 1 to 65535.", "KOB_INIT");
        for (std::size_t m = 0; m < n; ++m)
            if (ends[m].port == e.port) stop(head + " is also the port of KOB line '" + name_of(ends[m]) + "'.", "KOB_INIT");
    }
}

// Servers accept while clients connect, a client pass at most once a second, until
// every end is connected or the limit is reached.
void connect_ends() {
    check_ports(servers);
    check_ports(clients);
    for (KobEnd& e : servers) {
        Int p = e.port;
        ServerBind(p, "localhost");
        if (!ServerListen(1, p, 0)) stop("KOB line '" + name_of(e) + "': cannot listen on port " + std::to_string(p) + ".", "KOB_INIT");
    }
    std::vector<bool> tried(clients.size(), false);
    const Clock::time_point until = deadline();
    Clock::time_point next_pass = Clock::now();
    for (;;) {
        bool servers_wait = false, clients_wait = false;
        for (KobEnd& e : servers) {
            if (!KOBSFLAG(e.index)) KOBSFLAG(e.index) = ServerAccept(e.port, 0);
            servers_wait = servers_wait || !KOBSFLAG(e.index);
        }
        const bool pass = Clock::now() >= next_pass;
        if (pass) next_pass = Clock::now() + std::chrono::seconds(1);
        for (std::size_t n = 0; n < clients.size(); ++n) {
            KobEnd& e = clients[n];
            if (!KOBCFLAG(e.index) && pass) {
                // Only the first failure of an end prints the link layer's texts.
                KOBCFLAG(e.index) = ClientConnect(KOBHOST(NKOBSERV + e.index).trimmed(), e.port, 2000, tried[n]);
                tried[n] = true;
            }
            clients_wait = clients_wait || !KOBCFLAG(e.index);
        }
        if (!servers_wait && !clients_wait) break;
        if (interrupt_signal()) INTERRUPTSTOP();
        if (Clock::now() >= until) {
            for (const KobEnd& e : servers)
                if (!KOBSFLAG(e.index))
                    COMPMSG(0, 0, 2, 1, "KOB line '" + name_of(e) + "', port " + std::to_string(e.port) + ": not connected");
            for (const KobEnd& e : clients)
                if (!KOBCFLAG(e.index))
                    COMPMSG(0, 0, 2, 1, "KOB line '" + name_of(e) + "', port " + std::to_string(e.port) + ": not connected");
            stop("KOB Connections cannot be established.", clients_wait ? "KOB_CLIENT" : "KOB_INIT");
        }
        if (!servers_wait) std::this_thread::sleep_for(std::min(next_pass, until) - Clock::now());
    }
    for (KobEnd& e : servers) e.link = ServerLink(e.port);
    for (KobEnd& e : clients) e.link = ClientLink(e.port);
    // A client learns the server's byte order before it sends anything.
    await(clients, KOBCFLAG, "KOB_INIT", [](KobEnd& e) { return e.link->ReceiveGreeting(); });
}

// ---- Start records -------------------------------------------------------------

void send_g(const KobEnd& e) {
    const Int k = TLINETAB(e.row, kCount);
    e.link->PutInt(kRecG);
    e.link->PutInt(k);
    for (Int i = 1; i <= k; ++i)
        for (Int j = i; j <= k; ++j) e.link->PutDouble(TLIFMAT(i, j, e.row));
    send(e, "KOB_INIT");
}

bool take_g(KobEnd& e) {
    if (!took(e, kRecG)) return false;
    const Int k = TLINETAB(e.row, kCount), b = frame_bytes(e);
    const std::int64_t want = 12 + 4 * std::int64_t{k} * (k + 1);
    if (b < 12 || e.link->GetInt() != k || b != want) misfit(e, 'G', b, want, "KOB_INIT");
    for (Int i = 1; i <= k; ++i)
        for (Int j = i; j <= k; ++j) TLIFMAT(i, j, e.row) = TLIFMAT(j, i, e.row) = e.link->GetDouble();
    return true;
}

// Into each client subsystem's matrix as a line's terminal conductance, in client
// order once every matrix has come: the records may arrive in any order, and ends
// on one node would otherwise sum in the order of their arrival.
void stamp_clients() {
    for (const KobEnd& e : clients) {
        const Int k = TLINETAB(e.row, kCount);
        stamp_terminal(KOBCSS(e.index), &KOBCNODE(1, e.index) - 1, k,
                       [&](Int i, Int j) { return TLIFMAT(i, j, e.row); });
    }
}

void send_j(const KobEnd& e) {
    e.link->PutInt(kRecJ);
    e.link->PutInt(1);
    e.link->PutInt(NSTEP);
    e.link->PutDouble(DELT);
    e.link->PutDouble(FINTIM);
    send(e, "KOB_INIT");
}

bool take_j(const KobEnd& e) {
    if (!took(e, kRecJ)) return false;
    const Int b = frame_bytes(e);
    if (b < 12) misfit(e, 'J', b, 32, "KOB_INIT");
    if (e.link->GetInt() != 1) return true;  // the partner asks for no check
    if (b != 32) misfit(e, 'J', b, 32, "KOB_INIT");
    const Int nstep = e.link->GetInt();
    const Real delt = e.link->GetDouble(), fintim = e.link->GetDouble();
    const Real tol = 1e-20 * DELT;
    // Written so that a value that is no number differs too.
    if (nstep != NSTEP || !(std::abs(delt - DELT) <= tol) || !(std::abs(fintim - FINTIM) <= tol)) {
        compmsg_lines(0, 0, 2, {"Projects linked with KOB lines have different",
                                " startup times, time steps or finish times."});
        ABORTRUN(Text12("KOB_INIT"), 0);
    }
    return true;
}

}  // namespace

// ---- Front end --------------------------------------------------------------------

void SEND_FESTR(std::string_view text) { LinkPutText(0, text.substr(0, text.find('\0'))); }

void SEND_KOBLIST() {
    const Int fe = 0;
    LinkPutInt(fe, KOB_LINELIST);
    LinkPutInt(fe, NKOBSERV);
    LinkPutInt(fe, NKOBCLNT);
    for (const Int kind : {kServer, kClient})
        for (Int r = 1; r <= TLINECNT; ++r)
            if (TLINETAB(r, kKob) == kind) SEND_FESTR(TLINENAME(r).trimmed());
    LinkSend(fe);
}

void REC_KOB_PORT() {
    const Int hosts = static_cast<Int>(KOBHOST.size());
    for (Int n = 1; n <= hosts; ++n) KOBHOST(n) = "";
    const Int total = LinkNextInt(0);
    if (LinkBroken(0)) return;  // a frame without its count broke the link: the run ends as a quit
    if (total != NKOBSERV + NKOBCLNT) {
        COMPMSG(0, 0, 2, 1, "Total number received does not match the total number of KOB lines");
        ABORTRUN(Text12("REC_KOB_PORT"), 0);
    }
    Text72 host;
    for (Int n = 1; n <= NKOBSERV + NKOBCLNT; ++n) {
        LinkGetText(0, host);
        const Int port = LinkNextInt(0);
        // Run 1's ports name the connections for the whole process.
        if (!FIRSTRUN) continue;
        if (n <= NKOBSERV) {
            KOBHOST(n) = "localhost";  // a server end listens on every interface
            KOBSPORT(n) = port;
        } else {
            KOBHOST(n) = host;
            KOBCPORT(n - NKOBSERV) = port;
        }
    }
}

// ---- First step of a run ----------------------------------------------------------

void KOB_INIT() {
    for (Int n = 1; n <= NKOBSERV; ++n) KOBSFLAG(n) = 0;
    for (Int n = 1; n <= NKOBCLNT; ++n) KOBCFLAG(n) = 0;
    if (NKOBSERV + NKOBCLNT == 0) return;
    if (FIRSTRUN) {
        file_ends();
        connect_ends();
    }
    for (KobEnd& e : servers) e.warned = false;
    for (KobEnd& e : clients) e.warned = false;
    // Each side sends before it waits: a client's J goes before it waits for G,
    // so a case that sends no G (a snapshot start) is still checked.
    for (const KobEnd& e : clients) send_j(e);
    if (TIMEZERO) {
        for (const KobEnd& e : servers) send_g(e);
        await(clients, KOBCFLAG, "KOB_INIT", take_g);
        stamp_clients();
    }
    await(servers, KOBSFLAG, "KOB_INIT", take_j);
}

// ---- Every step ------------------------------------------------------------------

void KOB_VOLTS_IN() {
    for (const KobEnd& e : clients) {
        const Int k = TLINETAB(e.row, kCount), ss = KOBCSS(e.index);
        e.link->PutInt(kRecH);
        e.link->PutDouble(TIME);
        for (Int c = 1; c <= k; ++c) e.link->PutDouble(VNODE(KOBCNODE(c, e.index), ss));
        put_signals(e);
        send(e, "TLINE_STEP");
    }
    await(servers, KOBSFLAG, "TLINE_STEP", [](KobEnd& e) {
        if (!took(e, kRecH)) return false;
        take_terminal(e, 'H', [&](Int c, Real v) { KOBSVOLT(c, e.index) = v; });
        return true;
    });
}

void KOB_CURRENTS_OUT() {
    for (const KobEnd& e : servers) {
        const Int k = TLINETAB(e.row, kCount);
        e.link->PutInt(kRecI);
        e.link->PutDouble(TIME);
        for (Int c = 1; c <= k; ++c) e.link->PutDouble(TLENDCUR(c, 2, e.row));
        put_signals(e);
        send(e, "TLINE_STEP");
    }
    await(clients, KOBCFLAG, "TLINE_STEP", [](KobEnd& e) {
        if (!took(e, kRecI)) return false;
        const Int ss = KOBCSS(e.index);
        take_terminal(e, 'I', [&](Int c, Real v) {
            CLINE(KOBCNODE(c, e.index), ss) -= v;  // the far end's history current, into the node
            TLENDCUR(c, 1, e.row) = v;
        });
        return true;
    });
}

void KOB_CLOSE() {
    for (KobEnd& e : servers) e.link = nullptr;
    for (KobEnd& e : clients) e.link = nullptr;
    servers.clear();
    clients.clear();
    CloseLineLinks();
}

}  // namespace kesta
