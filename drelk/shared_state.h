#pragma once
// The part of the Runtime that callbacks may touch, always through its cell.
#include "drelk-rt/bus.h"
#include "drelk/profile.h"
#include "drelk/schedule.h"

namespace drelk {

struct SharedState {
  BusConnection bus;
  Schedule schedule;
  Profiler profiler;
};

}  // namespace drelk
