// The caps on new moving traffic and parked cars, handed to the game through
// its script commands when the setting changes.
#include "brantel/balance.h"

namespace brantel {
namespace {

constexpr f32 kTrafficDensity = 0.65f;
constexpr f32 kParkedDensity = 0.5f;

}  // namespace

ErrorOr<void> apply_density_cap(DensityCap cap, bool on, f32 density) {
  if (!on) {
    clear_density_cap(cap);
    return {};
  }
  if (!(density >= 0.0f && density <= 1.0f)) return ModError::invalid_argument("the density is 0 to 1");
  set_density_cap(cap, density);
  return {};
}

ErrorOr<void> set_traffic_caps(bool on) {
  TRY(apply_density_cap(DensityCap::Traffic, on, kTrafficDensity));
  return apply_density_cap(DensityCap::Parked, on, kParkedDensity);
}

}  // namespace brantel
