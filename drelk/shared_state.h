#pragma once
// The part of the Runtime that callbacks reach through their TickContext
// (timers, calls across the bus), always through its cell.
#include "drelk-rt/bus.h"
#include "drelk/profile.h"
#include "drelk/schedule.h"

namespace drelk {

struct SharedState {
  BusConnection bus;
  Schedule schedule;
  Profiler profiler;
};

// The state a callback's context stands for.
SharedCell& shared_of(TickContext& context);

}  // namespace drelk
