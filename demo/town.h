#pragma once
// The demo's town session, the same for every host that runs the mod: the
// player drives through a town whose game keeps spawning pedestrians and cars
// around them and clears only what is very far away. The mod is off, then
// "Ausgewogen", then "Mehr FPS" (chosen in its menu by keys), then switched
// off again with "Alles ausschalten". The session prints the keys it presses,
// the mod's log as it happens and the population the game simulates every
// 10 s of game time, and ends with the averages per mode.
#include <cstdint>
#include <string>
#include <vector>

#include "testbench/simulated_game.h"

namespace demo {

// What the session needs of the host that runs the mod. The host has linked
// the mod to its game already; the session plays the game's part.
class Host {
 public:
  virtual testbench::GameModule& game() = 0;
  // Moves the host's clock on, the clock the mod reads.
  virtual void advance_ms(std::uint64_t ms) = 0;
  // One frame: the game calls its hooked handler.
  virtual void frame() = 0;
  // The mod's log messages since the last call, without their time stamps.
  virtual std::vector<std::string> fresh_log() = 0;

 protected:
  ~Host() = default;
};

// The pools of the town: larger than a test's, so that nothing runs full.
testbench::WorldShape town_shape();

// Plays the whole session; `title` opens the printout.
void play_town(Host& host, const std::string& title);

}  // namespace demo
