#include "link/link.hpp"

#include "run/link_port.hpp"

namespace kesta {

namespace {

void port_put_int(Int value) { LinkPutInt(0, value); }
void port_put_real(Real value) { LinkPutReal(0, value); }
void port_put_text(std::string_view text) { LinkPutText(0, text); }
void port_send() { LinkSend(0); }

}  // namespace

bool FrontEndOpen(std::string_view host, Int port) {
    TheExchange = std::make_unique<Exchange>();
    if (!TheExchange->Connect(host, port)) {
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
