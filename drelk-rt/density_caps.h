#pragma once
// The game's caps on the density of new moving traffic and of parked cars,
// set and cleared through its script commands.
#include "drelk-rt/base/types.h"

namespace drelk {

enum class DensityCap : u8 { Traffic, Parked };

// Caps the density of the kind's new cars at `density`, 0 to 1.
void set_density_cap(DensityCap cap, f32 density);
// Lets the game choose the kind's density again.
void clear_density_cap(DensityCap cap);

}  // namespace drelk
