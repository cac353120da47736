// The game's caps on the density of new moving traffic and of parked cars,
// set and cleared through its script commands.
#include "drelk-rt/command.h"
#include "drelk-rt/game_layout.h"
#include "include/drelk/game.h"

namespace drelk {

void set_density_cap(DensityCap cap, f32 density) {
  namespace commands = layout::commands;
  u32 command = cap == DensityCap::Traffic ? commands::kSetTrafficCap : commands::kSetParkedCap;
  call_command(command, {CommandArg::of_float(density)});
}

void clear_density_cap(DensityCap cap) {
  namespace commands = layout::commands;
  call_command(cap == DensityCap::Traffic ? commands::kClearTrafficCap : commands::kClearParkedCap);
}

}  // namespace drelk
