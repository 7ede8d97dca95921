// The connections of the case-to-case line ends, kept in two process-wide lists
// and named by their TCP port. Every operation that names a port acts on each
// entry of its list with that port, in list order. Entries are never removed.
#pragma once

#include <memory>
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
Logical ClientConnect(std::string_view host, const Int& port);
void ClientPutInt(const Int& h, const Int& value, const Int& port);
void ClientPutReal(const Int& h, const Real& value, const Int& port);
void ClientSend(const Int& h, const Int& port);
Logical ClientReceive(const Int& h, const Logical& wait, const Int& port);
void ClientGetInt(const Int& h, Int& value, const Int& port);
void ClientGetReal(const Int& h, Real& value, const Int& port);

// Server ends. Mind the argument orders of ServerBind, ServerListen and ServerAccept.
void ServerBind(Int& port, std::string_view host);
void ServerListen(const Int& backlog, const Int& port, const Int& h);
Logical ServerAccept(const Int& port, const Int& h);
void ServerPutInt(const Int& h, const Int& value, const Int& port);
void ServerPutReal(const Int& h, const Real& value, const Int& port);
void ServerSend(const Int& h, const Int& port);
Logical ServerReceive(const Int& h, const Logical& wait, const Int& port);
void ServerGetInt(const Int& h, Int& value, const Int& port);
void ServerGetReal(const Int& h, Real& value, const Int& port);

}  // namespace kesta
