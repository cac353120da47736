#pragma once
// The library's run state and its three entry points.
#include "../drelk-rt/base/string.h"

namespace drelk {

enum class RunState : u64 { NotStarted = 0, Running = 1, Stopped = 2 };

// What start-up builds and every tick works on.
struct Runtime {
  Vec<String> action_names;
};

// Result codes of drelk_queue_action.
enum QueueResult : i32 {
  kQueued = 0,
  kNoSuchAction = -1,
  kModStopped = -2,
  kNotLinked = -3,
  kNotUtf8 = -4,
};

RunState run_state();

// The frame step behind drelk_input_hook; returns where the hooked handler continues.
extern "C" DRELK_HOSTCALL u64 drelk_hook_step();

}  // namespace drelk

extern "C" {
DRELK_EXPORT DRELK_HOSTCALL i32 drelk_queue_action(const char* name, usize length);
DRELK_EXPORT DRELK_HOSTCALL i32 drelk_unload();
}
