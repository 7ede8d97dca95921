// Chief header of the front-end link: the transport, the protocol's codes, the
// flat link routines, the start-up settings, the run-time requests and reports,
// and the case-to-case socket lists.
//
// The link stands beside the network, input and output, on the foundation alone;
// the foundation's own messages reach it through LINKPORT.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "link/exchange.hpp"
#include "link/linkif.hpp"
#include "link/protocol.hpp"
#include "link/runtime.hpp"
#include "link/settings.hpp"
#include "link/socklists.hpp"

namespace kesta {

// The one front-end link, owned by the process entry; null when not connected.
inline std::unique_ptr<Exchange> TheExchange;

// Creates TheExchange and connects it to the front end (which then greets);
// on success the foundation's messages reach the front end through LINKPORT.
// On failure TheExchange stays null and false is returned.
bool FrontEndOpen(std::string_view host, Int port);
// Why the last FrontEndOpen failed: the resolver's or the system's text.
const std::string& FrontEndOpenError();
// Destroys TheExchange (closing its socket) and detaches LINKPORT.
void FrontEndClose();

}  // namespace kesta
