// A recording front end for the foundation's link port: every frame sent is kept
// as a readable line of its items (integers, reals as r<value>, texts quoted).
#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "run/link_port.hpp"
#include "run/run.hpp"

namespace kesta::test {

struct LinkRecorder {
    static inline std::vector<std::string> frames;
    static inline std::string open;

    static void add(const std::string& item) {
        if (!open.empty()) open += ' ';
        open += item;
    }
    // Connects the recorder and marks the engine as running under the front end.
    static void install() {
        frames.clear();
        open.clear();
        LINKPORT.put_int = [](Int v) { add(std::to_string(v)); };
        LINKPORT.put_real = [](Real v) {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            add("r" + std::string(buf, r.ptr));
        };
        LINKPORT.put_text = [](std::string_view t) { add("'" + std::string(t.substr(0, t.find('\0'))) + "'"); };
        LINKPORT.send = [] {
            frames.push_back(open);
            open.clear();
        };
        FECONNECT = true;
    }
};

}  // namespace kesta::test
