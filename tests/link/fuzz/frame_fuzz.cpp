// Feeds arbitrary peer bytes to the frame reader in pieces and reads items from
// every frame it completes, steered by the input itself.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    kesta::FrameReader r;
    if (data[0] & 1) r.ExpectGreeting();
    const std::size_t piece = data[1] % 17 + 1;  // bytes handed over per receive call
    std::size_t at = 2;
    std::size_t steer = 0;
    while (at < size && !r.failed()) {
        const std::size_t n = std::min({piece, size - at, static_cast<std::size_t>(r.Want())});
        std::memcpy(r.Tail(), data + at, n);
        at += n;
        if (r.Absorb(static_cast<kesta::Int>(n)) != kesta::FrameReader::Step::Frame) continue;
        // Read items of the kinds the input chooses, running past the end at times.
        const int items = data[(steer++) % size] % 4;
        for (int k = 0; k < items && !r.failed(); ++k) {
            switch (data[(steer++) % size] % 3) {
                case 0: r.GetInt(); break;
                case 1: r.GetDouble(); break;
                default: r.GetString(); break;
            }
        }
    }
    return 0;
}
