#include "link/link.hpp"

#include "run/link_port.hpp"
#include "run/storage_model.hpp"

namespace kesta {

namespace {

// The foundation's own messages: straight to the link, since the foundation
// keeps its open component-message frame itself (the flat routines flush it).
void port_put_int(Int value) {
    if (TheExchange) TheExchange->PutInt(value);
}
void port_put_real(Real value) {
    if (TheExchange) TheExchange->PutDouble(value);
}
void port_put_text(std::string_view text) {
    if (TheExchange) TheExchange->PutString(text.substr(0, ExchangeFrame::TextMax));
}
void port_send() {
    if (TheExchange) TheExchange->Send();
}

// Process start: no front-end link.
const bool restorable = on_restore_start([] { TheExchange.reset(); });

std::string& open_error() {
    static std::string why;
    return why;
}

}  // namespace

const std::string& FrontEndOpenError() { return open_error(); }

bool FrontEndOpen(std::string_view host, Int port) {
    TheExchange = std::make_unique<Exchange>();
    open_error().clear();
    if (!TheExchange->Connect(host, port)) {
        open_error() = TheExchange->ConnectError();
        TheExchange.reset();
        return false;
    }
    LINKPORT.put_int = port_put_int;
    LINKPORT.put_real = port_put_real;
    LINKPORT.put_text = port_put_text;
    LINKPORT.send = port_send;
    return true;
}

void FrontEndClose() {
    LINKPORT = LinkPort{};
    TheExchange.reset();
}

}  // namespace kesta
