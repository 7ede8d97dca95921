// Counts the allocations of a test program while a flag is up. The replacements
// of operator new and delete are defined here, not inline: include this header in
// exactly one source file of a test program.
//
//   kesta::test::g_counting = true; call(); kesta::test::g_counting = false;
//   EXPECT_EQ(kesta::test::g_news, 0);
#pragma once

#include <cstdlib>
#include <new>

namespace kesta::test {
inline bool g_counting = false;
inline long g_news = 0;
}  // namespace kesta::test

void* operator new(std::size_t n) {
    if (kesta::test::g_counting) ++kesta::test::g_news;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replacement new takes its memory from malloc, so free is its match; the
// compiler, seeing only the operator's name, would warn otherwise.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
