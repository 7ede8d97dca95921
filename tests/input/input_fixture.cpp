/*
 * Stores the given amounts before DYNALLOC sizes the arrays from them, then copies entries 2 and
 * 13 to NSUBSYS and NOCN.
 */
#include "input_fixture.hpp"

#include "run/storage_model.hpp"

namespace kesta::test {

void InputTest::allocate(std::initializer_list<std::pair<int, Int>> amounts) {
    for (const auto& [k, n] : amounts) NDUSE(k) = n;
    Int status = 0;
    DYNALLOC(status);
    ASSERT_EQ(status, 0);
    NSUBSYS = NDUSE(2);
    NOCN = NDUSE(13);
}

}  // namespace kesta::test
