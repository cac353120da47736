#pragma once
// One snapshot of the keyboard per tick: through the system's key states when
// the game's window is in front, else from the game's own key buffer.
#include "keys.h"

namespace drelk {

KeySnapshot take_snapshot();

// The game's double-buffered key states: the half its current index selects.
KeySnapshot game_key_buffer();

}  // namespace drelk
