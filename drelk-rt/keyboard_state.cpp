#include "drelk-rt/keyboard_state.h"

#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"
#include "drelk-rt/system_functions.h"

namespace drelk {
namespace {

namespace keyboard = layout::keyboard;
constexpr usize kBufferWords = 2 * keyboard::kHalfSize / sizeof(u64);
constexpr int kMostCopies = 4;

// Virtual keys 8 to 254: what the system reports on.
constexpr VirtualKeys kSystemKeys{{~u64(0xFF), ~u64(0), ~u64(0), ~u64(0) >> 1}};

// The system's key states, when the game's window is the one in front.
bool read_system_keys(const VirtualKeys& wanted, KeySnapshot& snapshot) {
  const SystemFunctions* system = system_functions();
  if (system == nullptr) return false;
  void* window = system->get_foreground_window();
  if (window == nullptr) return false;
  u32 process = 0;
  system->get_window_thread_process_id(window, &process);
  if (process != system->get_current_process_id()) return false;
  for (usize i = 0; i < 256; ++i) snapshot.state[i] = 0;
  for (usize word = 0; word < 4; ++word) {
    for (u64 keys = wanted.words[word] & kSystemKeys.words[word]; keys != 0; keys &= keys - 1) {
      i32 key = static_cast<i32>(word * 64 + static_cast<usize>(__builtin_ctzll(keys)));
      if ((static_cast<u16>(system->get_async_key_state(key)) & 0x8000) != 0) snapshot.state[key] = 0x80;
    }
  }
  return true;
}

}  // namespace

KeySnapshot game_key_buffer() {
  u64 base = game_base();
  u64 halves[kBufferWords];
  i32 index = game_read<i32>(base, keyboard::kHalfIndex);
  for (int copy = 1;; ++copy) {
    // Unrolled: these reads are most of a steady tick's work.
#pragma clang loop unroll(full)
    for (usize i = 0; i < kBufferWords; ++i) halves[i] = game_read<u64>(base, keyboard::kBuffer + i * sizeof(u64));
    i32 again = game_read<i32>(base, keyboard::kHalfIndex);
    bool settled = again == index;
    index = again;
    if (settled || copy == kMostCopies) break;
  }
  KeySnapshot snapshot;
  // Word by word: a copy of this size would go out to the host's memcpy.
  const u64* half = halves + ((index & 1) != 0 ? kBufferWords / 2 : 0);
#pragma clang loop unroll(full)
  for (usize i = 0; i < kBufferWords / 2; ++i)
    __builtin_memcpy(snapshot.state + i * sizeof(u64), half + i, sizeof(u64));
  return snapshot;
}

KeySnapshot take_snapshot(const VirtualKeys& wanted) {
  KeySnapshot snapshot;
  if (read_system_keys(wanted, snapshot)) return snapshot;
  return game_key_buffer();
}

KeySnapshot take_snapshot() { return take_snapshot(kSystemKeys); }

}  // namespace drelk
