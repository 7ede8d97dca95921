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

// The message codes of the reports the foundation itself sends; the link layer's
// table of the protocol's codes takes these names.
inline constexpr Int RP_TXARRAY = 0;  // int flag; int n; n reals
inline constexpr Int RP_CATALOG = 5;  // int category; int number; [text]; one item per placeholder
inline constexpr Int RP_ABORT = 10;
inline constexpr Int RP_COMPMSG = 14;  // int instance; int module; int class; int line code; texts
inline constexpr Int RP_NOTICE = 18;

}  // namespace kesta
