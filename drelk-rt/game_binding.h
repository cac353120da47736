#pragma once
// The GameBinding: the game's functions and globals live at fixed offsets from
// the base of the game module, which the host writes into the LinkTable. The
// offsets and the records' fields are in drelk-rt/game_layout.h.
#include "drelk-rt/base/link.h"
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"
#include "drelk-rt/memory_map.h"
#include "include/drelk/game.h"

namespace drelk {

// Every offset the library reads lies below this: the part of the game's
// module that must be there.
inline constexpr u64 kGameExtent = DRELK_GAME_EXTENT;

// Why the game in the LinkTable can't be played with, as one log line: a
// build other than kKnownGameTimestamp, or no readable module of at least
// kGameExtent bytes at `game_base` (asked of the system where it can be).
// Nothing when it can.
Optional<String> game_problem();

inline u64 game_base() { return read_shared(DRELK_LINK.game_base); }

// The game function at base + offset, typed by its Windows x64 signature,
// e.g. `game_function<u64 (DRELK_HOSTCALL*)(u32)>(layout::vehicles::kByIndex)`. A function
// that answers a truth value sets only the low byte: type it as returning u8.
template <class Fn>
inline Fn game_function(u32 offset) {
  return reinterpret_cast<Fn>(game_base() + offset);
}

// A field of game memory: the T at address + offset.
template <class T>
inline T game_read(u64 address, u64 offset = 0) {
  return *reinterpret_cast<const volatile T*>(address + offset);
}

// The 8-byte value at base + offset.
inline u64 game_global(u32 offset) { return game_read<u64>(game_base(), offset); }

// How often what is known of game memory has been forgotten (each
// forget_game_memory moves it on): what a cache found in game memory holds
// only while this stays the same. Home thread only.
inline constinit u64 g_game_memory_epoch = 1;

// Calls the game function at base + offset. The game may free, move or
// protect its memory meanwhile, so what is known of it is forgotten after
// the call: a pool or record is checked afresh before it is read again.
template <class Fn, class... Args>
auto call_game(u32 offset, Args... args) {
  struct ForgetAfter {
    ~ForgetAfter() { forget_game_memory(); }
  } forget;
  return game_function<Fn>(offset)(args...);
}

// The end of a 64-bit process's user space.
inline constexpr u64 kUserSpaceEnd = 0x7FFFFFFF0000;

// Pointers read from game memory are used only when they could point at a
// game object: 8-byte aligned, above the first 64 KiB and below the top of
// user space; anything else counts as an absent object.
constexpr bool is_plausible_pointer(u64 pointer) {
  return (pointer & 7) == 0 && pointer >= 0x10000 && pointer < kUserSpaceEnd;
}

// The bytes [first, end) of the game object at `object` may be read: the
// pointer passes the plausible-pointer test and the memory is readable (or the
// system can't be asked). An object that fails this counts as absent.
inline bool readable_fields(u64 object, u64 first, u64 end) {
  return is_plausible_pointer(object) && may_read(object + first, end - first);
}
template <class T>
bool readable_field(u64 object, u64 offset) {
  return readable_fields(object, offset, offset + sizeof(T));
}

}  // namespace drelk
