/*
 * Decides before each test body whether it may run: GTEST_SKIP returns from SetUp at once and
 * keeps the body from starting.
 */
#include "simulator_test.h"

#include <filesystem>

#include <unistd.h>

#include "harness_fixture.h"

namespace proclog::testing {

void SimulatorTest::SetUp() {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the facility's level rules and the kernel log need root";
    }
    if (!std::filesystem::exists(buildPath("libkernelsim.so"))) {
        GTEST_SKIP() << "the kernel simulator is not built";
    }
}

} // namespace proclog::testing
