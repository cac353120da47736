/*
 * Builds a 256-entry key table, from the system when the game's process owns the foreground window
 * and from the game's double buffer otherwise. The system reader gives up before it touches the
 * snapshot, so the fallback never mixes the two sources.
 */
#include "keyboard.h"

#include "game.h"
#include "win32.h"

namespace drelk {
namespace {

constexpr u32 kKeyBuffer = 0x9AB17E8;
constexpr u32 kKeyBufferHalf = 0x9AB1AE8;
constexpr int kMostCopies = 4;

}  // namespace

KeySnapshot game_key_buffer() {
  u64 base = game_base();
  u8 halves[512];
  i32 index = game_read<i32>(base, kKeyBufferHalf);
  // An index that changed during the copy means the halves may have swapped, so the copy is
  // repeated, at most four times. Index readings 5, 6, 6 settle on the second copy.
  for (int copy = 1;; ++copy) {
    for (usize i = 0; i < sizeof halves; ++i) halves[i] = game_read<u8>(base, kKeyBuffer + i);
    i32 again = game_read<i32>(base, kKeyBufferHalf);
    bool settled = again == index;
    index = again;
    if (settled || copy == kMostCopies) break;
  }
  KeySnapshot snapshot;
  // Only the lowest bit counts: index 6 selects bytes 0 to 255, index 7 bytes 256 to 511.
  const u8* half = halves + ((index & 1) != 0 ? 256 : 0);
  for (usize i = 0; i < 256; ++i) snapshot.state[i] = half[i];
  return snapshot;
}

namespace {

// The system's key states, when the game's window is the one in front.
bool read_system_keys(KeySnapshot& snapshot) {
  const SystemFunctions* system = system_functions();
  if (system == nullptr) return false;
  void* window = system->get_foreground_window();
  if (window == nullptr) return false;
  u32 process = 0;
  system->get_window_thread_process_id(window, &process);
  if (process != system->get_current_process_id()) return false;
  for (usize i = 0; i < 256; ++i) snapshot.state[i] = 0;
  for (i32 key = 8; key <= 254; ++key) {
    if ((static_cast<u16>(system->get_async_key_state(key)) & 0x8000) != 0) snapshot.state[key] = 0x80;
  }
  return true;
}

}  // namespace

KeySnapshot take_snapshot() {
  KeySnapshot snapshot;
  if (read_system_keys(snapshot)) return snapshot;
  return game_key_buffer();
}

}  // namespace drelk
