#pragma once
// The game executable's import slots: system functions the game itself
// imports, read from its slots instead of being looked up (the bus's memory
// functions among them).
#include "drelk-rt/base/link.h"
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string_view.h"

namespace drelk {

struct GameImportRow {
  StringView name;
  u32 slot_offset;     // of the game's 8-byte slot, from the module base
  StringView library;  // where the game imports it from; not used by the lookup
};

// The built-in table for the game build kKnownGameTimestamp. The row index is
// also the index into the GameTable's list of slot offsets.
inline constexpr usize kGameImportCount = DRELK_GAME_IMPORT_COUNT;
extern const GameImportRow kGameImports[kGameImportCount];

// Byte offset of the GameTable's 12 u32 slot offsets.
inline constexpr usize kGameTableSlotOffsets = __builtin_offsetof(GameTable, import_slots);

// The address in the game's import slot for `name`, or nothing. Needs a usable
// link; the slot's place comes from the stored GameTable, or from the
// built-in table on the known build only.
Optional<uptr> game_import(StringView name);

// The same lookup on explicit inputs, without the link check. A slot that does
// not lie inside the module's first kGameExtent bytes gives nothing.
Optional<uptr> game_import_from(const GameTable* game_table, u32 game_timestamp, uptr game_base, StringView name);

// A caller's cached pointer: 0 not yet resolved, 1 failed (never retried),
// else the address. Returns the address, or 0 when it is unavailable. Without
// a usable link nothing is attempted and nothing is cached.
uptr cached_game_import(uptr& cache, StringView name);

// A game-import function with its cache, for the library's static data.
template <class Fn>
class GameImport {
 public:
  constexpr explicit GameImport(StringView name) : name_(name) {}
  // Null when unavailable. Home thread only: the cache is a plain word.
  Fn get() { return reinterpret_cast<Fn>(cached_game_import(cached_, name_)); }

 private:
  StringView name_;
  uptr cached_ = 0;
};

}  // namespace drelk
