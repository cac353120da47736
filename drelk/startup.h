#pragma once
// Start-up: the one-time construction of the Runtime inside the first frame call.
#include "drelk/runtime.h"

namespace drelk {

// Reads the settings, opens the log, lets the mod register and returns the new
// Runtime, or null when the mod does not run.
Runtime* start_up();

}  // namespace drelk
