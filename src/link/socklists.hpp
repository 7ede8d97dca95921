// The connections of the case-to-case line ends, kept in two process-wide lists
// and named by their TCP port. Every operation that names a port acts on each
// entry of its list with that port, in list order. Entries are never removed.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "link/exchange.hpp"
#include "run/types.hpp"

namespace kesta {

struct SocketEntry {
    Int port = 0;
    std::unique_ptr<Exchange> link;
};

inline std::vector<SocketEntry> ClientList;
inline std::vector<SocketEntry> ServerList;

// Client ends. h selects the link within an entry; only 0 exists.
// A timeout of 0 or more bounds the connect (ms); quiet leaves the failure texts out.
Logical ClientConnect(std::string_view host, const Int& port, int timeout_ms = -1, bool quiet = false);
void ClientPutInt(const Int& h, const Int& value, const Int& port);
void ClientPutReal(const Int& h, const Real& value, const Int& port);
void ClientSend(const Int& h, const Int& port);
Logical ClientReceive(const Int& h, const Logical& wait, const Int& port);
void ClientGetInt(const Int& h, Int& value, const Int& port);
void ClientGetReal(const Int& h, Real& value, const Int& port);

// Server ends. Mind the argument orders of ServerBind, ServerListen and ServerAccept.
void ServerBind(Int& port, std::string_view host);
// False when a matching link has no bound socket or cannot listen.
Logical ServerListen(const Int& backlog, const Int& port, const Int& h);
Logical ServerAccept(const Int& port, const Int& h);
void ServerPutInt(const Int& h, const Int& value, const Int& port);
void ServerPutReal(const Int& h, const Real& value, const Int& port);
void ServerSend(const Int& h, const Int& port);
Logical ServerReceive(const Int& h, const Logical& wait, const Int& port);
void ServerGetInt(const Int& h, Int& value, const Int& port);
void ServerGetReal(const Int& h, Real& value, const Int& port);

// The link of the first entry with the port, or nullptr: the line ends keep it,
// so that their per-step records search no list.
Exchange* ClientLink(const Int& port);
Exchange* ServerLink(const Int& port);

// Sleeps in poll() until one of the links has bytes to read or has failed, at
// most ms. False when the time ran out (or a signal came). No allocation once
// the lists are at their size.
bool WaitLinks(std::span<Exchange* const> links, int ms);

// Closes every line-end connection at once (an abnormal stop: the partner case
// then learns of it without waiting).
void CloseLineLinks();

}  // namespace kesta
