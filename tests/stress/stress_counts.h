#pragma once
// What the stress mod counts, in the record it exports as `drelk_stress_counts`
// for the test to read. Every field is changed only atomically.
#include "drelk-rt/base/types.h"

namespace drelk::stress {

// The actions `stress_000` to `stress_511`, then `filler`.
inline constexpr u32 kActions = 512;
inline constexpr u32 kFiller = kActions;

struct Counts {
  u32 runs[kActions + 1];  // per action
  u32 command_runs;        // calls of the `count` command's handler
  u32 running;             // callbacks inside their call right now
  u32 overlaps;            // a callback began while another one ran
  u32 after_unload;        // callbacks that began after the unload hook
  u32 unload_hooks;
};

}  // namespace drelk::stress
