#pragma once
// The bus: one memory region at a fixed address shared by every mod of the
// family in the process.
#include "base/types.h"

namespace drelk {

// This mod's connection to the region, decided once at start-up.
struct BusConnection {
  bool attached = false;
  u32 slot = 0;
  u64 region = 0;
};

}  // namespace drelk
