// How the foundation reaches the front end. The foundation lies below the link
// layer, so the link layer installs its operations here when it connects (and
// clears them when the link goes); tests install a recorder. All operations act
// on link 0, the front end. The template catalogue counts the front end as
// present while the operations are installed.
#pragma once

#include <string_view>

#include "run/types.hpp"

namespace kesta {

struct LinkPort {
    void (*put_int)(Int value) = nullptr;
    void (*put_real)(Real value) = nullptr;
    void (*put_text)(std::string_view text) = nullptr;  // sent up to its first NUL, then a NUL
    void (*send)() = nullptr;                           // sends the outgoing message as one frame
};

inline LinkPort LINKPORT;

}  // namespace kesta
