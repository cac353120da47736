#pragma once
// The least a removal pass can do over one of the bench game's pools, for the
// benchmarks to time beside the pass: read every slot word once and count the
// live slots (the count places the pass's cursor among them), then read where
// each entity of the window stands, 160 of them from the cursor on, and set it
// beside the radius. Meant for a pool whose every slot is live, where the
// window's entities are the slots from the cursor on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drelk-rt/game_layout.h"
#include "testbench/simulated_game.h"

namespace testbench {

class RemovalFloor {
 public:
  RemovalFloor(const GameModule& game, std::uint8_t kind, Vec3 centre, float radius)
      : centre_(centre), radius_(radius) {
    namespace pools = drelk::layout::pools;
    const std::uint64_t record = game.pool_address(kind);
    items_ = field<std::uint64_t>(record, pools::kItems);
    item_size_ = field<std::uint32_t>(record, pools::kItemSize);
    slots_ = field<std::uint32_t>(record, pools::kSlotCount);
    words_ = reinterpret_cast<const volatile std::uint32_t*>(field<std::uint64_t>(record, pools::kSlotWords));
    mask_ = field<std::uint32_t>(record, pools::kLiveMask);
  }

  // The slot-word loop alone: the live slots.
  std::uint32_t count_live() const {
    std::uint32_t live = 0;
    for (std::uint32_t i = 0; i < slots_; ++i) live += (words_[i] & mask_) == mask_ ? 1 : 0;
    return live;
  }

  // One pass: the entities of the window beyond the radius.
  std::uint32_t pass() {
    std::uint32_t live = count_live();
    if (live == 0) return 0;
    std::uint32_t slot = static_cast<std::uint32_t>(cursor_ % live);
    std::uint32_t beyond = 0;
    for (std::uint32_t examined = std::min(live, kWindow); examined > 0; --examined) {
      beyond += beyond_radius(items_ + std::uint64_t(slot) * item_size_) ? 1 : 0;
      slot = slot + 1 == live ? 0 : slot + 1;
    }
    cursor_ = slot;
    return beyond;
  }

 private:
  static constexpr std::uint32_t kWindow = 160;

  template <class T>
  static T field(std::uint64_t address, std::uint64_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address + offset), sizeof value);
    return value;
  }
  template <class T>
  static T game_field(std::uint64_t address, std::uint64_t offset) {
    return *reinterpret_cast<const volatile T*>(address + offset);
  }

  bool beyond_radius(std::uint64_t entity) const {
    namespace fields = drelk::layout::entity;
    float x = static_cast<float>(game_field<std::int16_t>(entity, fields::kSectorX)) * fields::kSectorSize +
              game_field<float>(entity, fields::kOffsetX);
    float y = static_cast<float>(game_field<std::int16_t>(entity, fields::kSectorY)) * fields::kSectorSize +
              game_field<float>(entity, fields::kOffsetY);
    float z = game_field<float>(entity, fields::kZ);
    float dx = x - centre_.x, dy = y - centre_.y;
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && dx * dx + dy * dy > radius_ * radius_;
  }

  Vec3 centre_;
  float radius_;
  std::uint64_t items_ = 0;
  std::uint32_t item_size_ = 0;
  std::uint32_t slots_ = 0;
  const volatile std::uint32_t* words_ = nullptr;
  std::uint32_t mask_ = 0;
  std::uint64_t cursor_ = 0;
};

}  // namespace testbench
