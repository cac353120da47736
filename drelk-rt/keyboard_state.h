#pragma once
// One snapshot of the keyboard per tick: through the system's key states when
// the game's window is in front, else from the game's own key buffer.
#include "drelk-rt/key_codes.h"

namespace drelk {

// The keys polling reads: the modifiers (a combination also needs the ones it
// lacks to be up) and the bound combinations' keys while the menu is closed,
// every key code's keys as well while it is open.
struct WantedKeys {
  VirtualKeys closed;
  VirtualKeys open;
};

// Asks the system only about the `wanted` keys (each call is a trip into the
// system and clears the key's "pressed since the last call" state); their
// bytes hold the answers, every other byte is 0. The game's buffer, when it
// is read instead, gives all 256.
KeySnapshot take_snapshot(const VirtualKeys& wanted);
// The same for every virtual key the system reports, 8 to 254.
KeySnapshot take_snapshot();

// The game's double-buffered key states: the half its current index selects.
KeySnapshot game_key_buffer();

}  // namespace drelk
