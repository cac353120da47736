#include "keyboard.h"

#include "game.h"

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
  for (int copy = 1;; ++copy) {
    for (usize i = 0; i < sizeof halves; ++i) halves[i] = game_read<u8>(base, kKeyBuffer + i);
    i32 again = game_read<i32>(base, kKeyBufferHalf);
    bool settled = again == index;
    index = again;
    if (settled || copy == kMostCopies) break;
  }
  KeySnapshot snapshot;
  const u8* half = halves + ((index & 1) != 0 ? 256 : 0);
  for (usize i = 0; i < 256; ++i) snapshot.state[i] = half[i];
  return snapshot;
}

KeySnapshot take_snapshot() { return game_key_buffer(); }

}  // namespace drelk
