// The main of every test program: each test starts from the process-start state,
// so a program run whole passes as it does one test per process.
#include <gtest/gtest.h>

#include "run/storage_model.hpp"

namespace {

class RestoreBeforeEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { kesta::RESTORE_START(); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new RestoreBeforeEachTest);
    return RUN_ALL_TESTS();
}
