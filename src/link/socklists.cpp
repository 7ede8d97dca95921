/*
 * Keeps the line-end connections of the case in a client list and a server list, and passes each
 * put, send, receive and get on to the links filed under a port. Connecting or binding files a
 * link and enlarges the shared poll array with it; the port-named calls then walk their list
 * through one helper. A caller can instead take a link's pointer once and hand a set of them to
 * the poll wait. Values are read with the get calls after a receive has returned true.
 */
#include "link/socklists.hpp"

#include <poll.h>

#include <cerrno>
#include <string>
#include "run/storage_model.hpp"

namespace kesta {

namespace {

// Applies f to the link of every entry of the list with the port (h = 0 only).
template <class F>
void each(std::vector<SocketEntry>& list, const Int& h, const Int& port, F f) {
    // With another h nothing is called, so the caller's result or output variable keeps the value
    // it had.
    if (h != 0) return;
    for (SocketEntry& e : list) {
        if (e.port == port) f(*e.link);
    }
}

Logical receive(std::vector<SocketEntry>& list, const Int& h, const Logical& wait, const Int& port) {
    bool got = false;
    // Each matching link receives, but the answer is that of the last one; without a match it
    // stays false.
    each(list, h, port, [&](Exchange& x) { got = x.Receive(wait); });
    return got;
}

// What WaitLinks polls: room for every entry, made as the entries are filed, so
// that no wait allocates, whichever step first has to wait.
std::vector<pollfd> polled;

void make_room_to_poll() { polled.reserve(ClientList.size() + ServerList.size()); }

// Process start: no line-end connections (each closes with its entry).
const bool restorable = on_restore_start([] {
    ClientList.clear();
    ServerList.clear();
    polled = {};
});

}  // namespace

Logical ClientConnect(std::string_view host, const Int& port, int timeout_ms, bool quiet) {
    auto link = std::make_unique<Exchange>();
    // A failed connect files nothing: the link is destroyed on return.
    if (!link->Connect(host, port, timeout_ms, quiet)) return false;
    ClientList.push_back({port, std::move(link)});
    make_room_to_poll();
    return true;
}

void ClientPutInt(const Int& h, const Int& value, const Int& port) {
    each(ClientList, h, port, [&](Exchange& x) { x.PutInt(value); });
}
void ClientPutReal(const Int& h, const Real& value, const Int& port) {
    each(ClientList, h, port, [&](Exchange& x) { x.PutDouble(value); });
}
void ClientSend(const Int& h, const Int& port) {
    each(ClientList, h, port, [](Exchange& x) { x.Send(); });
}
Logical ClientReceive(const Int& h, const Logical& wait, const Int& port) {
    return receive(ClientList, h, wait, port);
}
void ClientGetInt(const Int& h, Int& value, const Int& port) {
    // Two entries with the port would each give up one int, and the later one's would remain in
    // value.
    each(ClientList, h, port, [&](Exchange& x) { value = x.GetInt(); });
}
void ClientGetReal(const Int& h, Real& value, const Int& port) {
    each(ClientList, h, port, [&](Exchange& x) { value = x.GetDouble(); });
}

void ServerBind(Int& port, std::string_view) {
    auto link = std::make_unique<Exchange>();
    const Int bound = link->ExchangeBind(port);
    // A failed bind is filed all the same; that end simply never accepts.
    if (port == 0 && bound > 0) port = bound;
    // Port 0 bound to 5000 is filed, and handed back to the caller, as 5000; later calls must use
    // that number.
    ServerList.push_back({port, std::move(link)});
    make_room_to_poll();
}

Logical ServerListen(const Int& backlog, const Int& port, const Int& h) {
    bool ok = true;
    // After the first failure the remaining matches are not asked to listen; no match at all gives
    // true.
    each(ServerList, h, port, [&](Exchange& x) { ok = ok && x.HasSocket() && x.Listen(backlog) == 0; });
    return ok;
}
Logical ServerAccept(const Int& port, const Int& h) {
    bool ok = false;
    each(ServerList, h, port, [&](Exchange& x) { ok = x.Accept(); });
    return ok;
}
void ServerPutInt(const Int& h, const Int& value, const Int& port) {
    each(ServerList, h, port, [&](Exchange& x) { x.PutInt(value); });
}
void ServerPutReal(const Int& h, const Real& value, const Int& port) {
    each(ServerList, h, port, [&](Exchange& x) { x.PutDouble(value); });
}
void ServerSend(const Int& h, const Int& port) {
    each(ServerList, h, port, [](Exchange& x) { x.Send(); });
}
Logical ServerReceive(const Int& h, const Logical& wait, const Int& port) {
    return receive(ServerList, h, wait, port);
}
void ServerGetInt(const Int& h, Int& value, const Int& port) {
    each(ServerList, h, port, [&](Exchange& x) { value = x.GetInt(); });
}
void ServerGetReal(const Int& h, Real& value, const Int& port) {
    each(ServerList, h, port, [&](Exchange& x) { value = x.GetDouble(); });
}

namespace {
// The pointer outlasts growth of the list, since entries own their links on the heap, but not the
// clearing of the list.
Exchange* first_link(std::vector<SocketEntry>& list, Int port) {
    for (SocketEntry& e : list)
        if (e.port == port) return e.link.get();
    return nullptr;
}
}  // namespace

Exchange* ClientLink(const Int& port) { return first_link(ClientList, port); }
Exchange* ServerLink(const Int& port) { return first_link(ServerList, port); }

bool WaitLinks(std::span<Exchange* const> links, int ms) {
    // Stays within the reserved room as long as no more links are passed than the two lists hold.
    polled.resize(links.size());
    for (std::size_t k = 0; k < links.size(); ++k) polled[k] = {links[k]->Fd(), POLLIN, 0};
    const int rc = ::poll(polled.data(), polled.size(), ms);
    // A poll error other than a signal counts as ready, so it is not taken for a timeout.
    return rc > 0 || (rc < 0 && errno != EINTR);
}

void CloseLineLinks() {
    ClientList.clear();
    ServerList.clear();
}

}  // namespace kesta
