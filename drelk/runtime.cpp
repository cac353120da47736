#include "runtime.h"

#include "../drelk-rt/base/atomic.h"
#include "../drelk-rt/base/clock.h"
#include "../drelk-rt/base/host.h"
#include "../drelk-rt/base/static_cell.h"
#include "../drelk-rt/base/utf8.h"
#include "tick.h"

namespace drelk {
namespace {

constinit u8 g_busy = 0;
constinit RunState g_run_state = RunState::NotStarted;
constinit Runtime* g_runtime = nullptr;
constinit StaticCell<Vec<Export>> g_exports;

// Names queued by drelk_queue_action on any thread, guarded by the host lock
// on its lock word; the pending byte says that there may be some.
constinit u64 g_name_queue_lock = 0;
constinit StaticCell<Vec<String>> g_name_queue;
constinit u8 g_names_pending = 0;

bool take_busy() { return atomic::exchange(&g_busy, u8{1}) == 0; }

// The checks that need the busy byte; kQueued means "go on and queue".
i32 check_queue_request(StringView name) {
  switch (g_run_state) {
    case RunState::NotStarted:
      return kNotLinked;
    case RunState::Stopped:
      return kModStopped;
    case RunState::Running:
      return g_runtime->registry.find_action(name) ? kQueued : kNoSuchAction;
  }
  return kNotLinked;
}

constexpr u32 kUnloadAttempts = 251;

bool take_busy_waiting() {
  for (u32 attempt = 1;; ++attempt) {
    if (take_busy()) return true;
    if (attempt == kUnloadAttempts) return false;
    host::sleep_ms(1);
  }
}

// Unload with the busy byte held: the run state becomes Stopped before any hook runs.
i32 unload_with_busy_byte() {
  RunState was = exchange(g_run_state, RunState::Stopped);
  if (was != RunState::Running) return 1;
  stop_runtime(*g_runtime, now_ms());
  return 0;
}

}  // namespace

RunState run_state() { return g_run_state; }

bool try_take_busy() { return take_busy(); }

void release_busy() { atomic::store_release(&g_busy, u8{0}); }

Runtime* running_runtime() { return g_run_state == RunState::Running ? g_runtime : nullptr; }

Vec<Export>& export_table() { return g_exports.get(); }

void queue_name(StringView name) {
  String copy = String::from(name);
  host::lock(&g_name_queue_lock);
  g_name_queue.get().push(move(copy));
  host::unlock(&g_name_queue_lock);
  atomic::store_release(&g_names_pending, u8{1});
}

Vec<String> take_queued_names() {
  if (atomic::exchange(&g_names_pending, u8{0}) == 0) return {};
  host::LockGuard guard(&g_name_queue_lock);
  return g_name_queue.get().take();
}

extern "C" DRELK_HOSTCALL u64 drelk_hook_step() {
  accept_game_table();
  if (take_busy()) {
    switch (g_run_state) {
      case RunState::NotStarted:
        g_runtime = start_up();
        g_run_state = g_runtime != nullptr ? RunState::Running : RunState::Stopped;
        break;
      case RunState::Running:
        tick(*g_runtime, now_ms());
        break;
      case RunState::Stopped:
        break;
    }
    release_busy();
  }
  return read_shared(DRELK_LINK.continuation);
}

}  // namespace drelk

using namespace drelk;

extern "C" DRELK_EXPORT DRELK_HOSTCALL i32 drelk_queue_action(const char* name, usize length) {
  StringView text(name, length);
  if (!utf8_valid(text)) return kNotUtf8;
  if (!link_usable()) return kNotLinked;
  if (take_busy()) {
    i32 checked = check_queue_request(text);
    release_busy();
    if (checked != kQueued) return checked;
  }
  queue_name(text);
  return kQueued;
}

extern "C" DRELK_EXPORT DRELK_HOSTCALL i32 drelk_unload() {
  if (!link_usable()) return 1;
  if (!take_busy_waiting()) return -1;
  i32 result = unload_with_busy_byte();
  release_busy();
  return result;
}
