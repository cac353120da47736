#pragma once
// A Linked test with the bench's game linked as well: every call the game
// could not make sense of fails the test.
#include "testbench/no_faults.h"
#include "testbench/simulated_game.h"
#include "tests/unit/linked.h"

class LinkedGame : public Linked {
 public:
  explicit LinkedGame(const testbench::WorldShape& shape = {}) : game(shape) { game.link(DRELK_LINK); }

  void TearDown() override { EXPECT_TRUE(testbench::no_faults(game)); }

  testbench::GameModule game;
};
