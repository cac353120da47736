#pragma once
// A safe view of the game's entities: its pools and which entities in them
// are alive, handles that stop matching when an entity's slot is reused,
// where an entity stands, the raw fields the mod reads, and the player's ped
// (all that a mod uses is declared in include/drelk/game.h).
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/vec.h"
#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"
#include "include/drelk/game.h"

namespace drelk {

inline constexpr u8 kEntityKinds = 5;
inline constexpr u32 kMaxPoolSlots = layout::pools::kMostSlots;

static_assert(kMaxPoolSlots == kMostPoolSlots);

Optional<PoolView> pool_of(u8 kind);

// Every live entity of the kind, in slot order; empty without a pool.
Vec<EntityRef> enumerate(u8 kind);

}  // namespace drelk
