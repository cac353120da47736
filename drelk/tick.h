#pragma once
// One tick of a running mod, and unload's work on the Runtime.
#include "drelk/runtime.h"

namespace drelk {

// The tick's steps in their fixed order; on a thread other than the home
// thread only up to the home thread's check, which queues the presses.
void tick(Runtime& runtime, u64 now_ms);

// Unload's work on the Runtime: the hooks, the menu, the bus.
void stop_runtime(Runtime& runtime, u64 now_ms);

}  // namespace drelk
