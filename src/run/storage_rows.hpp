// The rows of storage.def as code: a visitor over every storage array with its
// group, its reset rule and its extents. The storage model is built on it; tests
// use it to check the table as a whole.
#pragma once

#include <array>
#include <cstdint>

#include "run/dims.hpp"
#include "run/storage.hpp"
#include "run/storage_model.hpp"

namespace kesta {

// The reset rules a row of storage.def names.
namespace reset_rule {
struct Keep {};
struct Zero {};
struct ZeroRun1 {};
template <class V>
struct Set {
    V value;
};
inline constexpr Keep KEEP{};
inline constexpr Zero ZERO{};
inline constexpr ZeroRun1 ZERO_RUN1{};
template <class V>
constexpr Set<V> SET(V v) {
    return {v};
}
}  // namespace reset_rule

// Calls f(array, group, reset rule, extents) for every row of storage.def, in
// table order. The extents are evaluated in 64 bits when f asks for them.
template <class F>
inline void for_each_row(F&& f) {
    // Shadows the dimension table so that extent products cannot overflow.
    [[maybe_unused]] const auto ND = [](int k) -> std::int64_t { return ::kesta::ND(k); };
#define KESTA_ARRAY(name, elem, rank, group, reset, ...) \
    f(name, Group::group, reset_rule::reset, [&] { return std::array<std::int64_t, rank>{__VA_ARGS__}; });
#define KESTA_FAMILY(name, elem, group, reset, ext) \
    f(name, Group::group, reset_rule::reset, [&] { return std::array<std::int64_t, 1>{ext}; });
#include "run/storage.def"
#undef KESTA_ARRAY
#undef KESTA_FAMILY
}

}  // namespace kesta
