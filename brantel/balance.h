#pragma once
// The mod's state, shared by reference count between its menu, its actions,
// its unload hook and its removal timer.
#include "include/drelk/drelk.h"

namespace brantel {

using namespace drelk;

struct BalanceSettings {
  u64 ped_radius_index = 0;  // 0 to 3; 0 is off
  u64 car_radius_index = 0;
  bool traffic_cap = false;

  bool operator==(const BalanceSettings&) const = default;
};

inline constexpr BalanceSettings kAllOff{0, 0, false};
inline constexpr BalanceSettings kBalanced{1, 1, false};   // "Ausgewogen"
inline constexpr BalanceSettings kMoreFrames{2, 2, true};  // "Mehr FPS"
inline constexpr u64 kRadiusChoices = 4;

// Metres; index 0 is off. Any other index is a fatal bounds error.
u16 ped_radius_m(u64 index);
u16 car_radius_m(u64 index);

struct Balance {
  bool timer_scheduled = false;
  u64 timer_id = 0;
  BalanceSettings settings;
  u64 ped_cursor = 0;
  u64 car_cursor = 0;
  u32 peds_removed = 0;
  u32 cars_removed = 0;
  // The window a pass examines, kept from pass to pass for its buffer.
  LiveEntities live;
};

using BalanceState = Rc<BorrowCell<Balance>>;

// Every change of settings passes here: the caps when they change, the
// removal timer, the settings line.
ErrorOr<void> apply_settings(const BalanceState& state, BalanceSettings settings, TickContext& context);

// The two density caps, on or off.
ErrorOr<void> set_traffic_caps(bool on);
// One cap on at `density` (0 to 1), or off.
ErrorOr<void> apply_density_cap(DensityCap cap, bool on, f32 density);

inline constexpr u64 kRemovalPeriodMs = 1500;

// One removal pass; the timer runs it every 1500 ms.
void run_removal_pass(Balance& balance);

}  // namespace brantel
