/*
 * Decides whether the linked game can be played with, from cheap checks to a query of its memory,
 * and drops what was remembered about that memory.
 */
#include "drelk-rt/game_binding.h"

#include "drelk-rt/base/format.h"
#include "drelk-rt/memory_map.h"

namespace drelk {

void forget_game_memory() {
  forget_memory_map();
  ++g_game_memory_epoch;
}

Optional<String> game_problem() {
  u32 stamp = read_shared(DRELK_LINK.game_timestamp);
  if (stamp != kKnownGameTimestamp) {
    return format("game: build {:#010x} is not the build this mod knows ({:#010x}); the mod does not run", stamp,
                  kKnownGameTimestamp);
  }
  u64 base = game_base();
  if (!is_plausible_pointer(base) || base + kGameExtent >= kUserSpaceEnd) {
    return format("game: no game module at {:#} (game_base must be its load address); the mod does not run", base);
  }
  forget_memory_map();
  // Only a definite No refuses the game: an answer that can't be had lets it pass.
  if (query_readable(base, kGameExtent) == Readable::No) {
    return format("game: the game's memory at {:#} is not there to be read; the mod does not run", base);
  }
  return none;
}

}  // namespace drelk
