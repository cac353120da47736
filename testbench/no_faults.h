#pragma once
// For GoogleTest programs: that the bench's game saw no fault, as an assertion
// whose failure names each fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testbench/simulated_game.h"

namespace testbench {

// EXPECT_TRUE(no_faults(game)) << what; fails with "the game saw: ..." for each fault.
inline ::testing::AssertionResult no_faults(const GameModule& game) {
  std::vector<std::string> faults = game.faults();
  if (faults.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (std::size_t i = 0; i < faults.size(); ++i) failure << (i == 0 ? "" : "\n") << "the game saw: " << faults[i];
  return failure;
}

}  // namespace testbench
