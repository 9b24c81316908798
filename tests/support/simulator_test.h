// The one fixture of every test that runs a program on the simulated
// facility: such a test needs root (the facility's level rules and the
// kernel log are root's, as on a real kernel) and the built simulator, and
// is skipped with the reason where either is missing.
#pragma once

#include <gtest/gtest.h>

namespace proclog::testing {

class SimulatorTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

template <typename Param>
class SimulatorTestWithParam : public SimulatorTest, public ::testing::WithParamInterface<Param> {};

} // namespace proclog::testing
