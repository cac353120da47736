#include "drelk-rt/density_caps.h"

#include "drelk-rt/command.h"
#include "drelk-rt/game_layout.h"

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
