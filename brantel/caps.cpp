// The caps on new moving traffic and parked cars, handed to the game through
// its script commands when the setting changes.
#include "brantel/balance.h"
#include "drelk-rt/command.h"

namespace brantel {
namespace {

constexpr f32 kTrafficDensity = 0.65f;
constexpr u32 kSetTrafficCap = 0x4A8E170;
constexpr u32 kClearTrafficCap = 0x4A7F920;
constexpr f32 kParkedDensity = 0.5f;
constexpr u32 kSetParkedCap = 0x4A90870;
constexpr u32 kClearParkedCap = 0x4A7FB90;

}  // namespace

ErrorOr<void> set_density_cap(bool on, f32 value, u32 set_command, u32 clear_command) {
  if (!on) {
    call_command(clear_command);
    return {};
  }
  if (!(value >= 0.0f && value <= 1.0f)) return ModError::invalid_argument("the density is 0 to 1");
  call_command(set_command, {CommandArg::of_float(value)});
  return {};
}

ErrorOr<void> set_traffic_caps(bool on) {
  TRY(set_density_cap(on, kTrafficDensity, kSetTrafficCap, kClearTrafficCap));
  return set_density_cap(on, kParkedDensity, kSetParkedCap, kClearParkedCap);
}

}  // namespace brantel
