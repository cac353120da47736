#include "drelk/runtime.h"

#include "drelk-rt/base/atomic.h"
#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/fatal.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/static_cell.h"
#include "drelk-rt/base/utf8.h"
#include "drelk/name_queue.h"
#include "drelk/startup.h"
#include "drelk/tick.h"

namespace drelk {
namespace {

constinit u8 g_busy = 0;
// Written only by the holder of the busy byte; read atomically by anyone, so
// that Stopped, which is final, is seen without the byte.
constinit u64 g_run_state = static_cast<u64>(RunState::NotStarted);
constinit Runtime* g_runtime = nullptr;
constinit StaticCell<Vec<Export>> g_exports;
// Non-zero while drelk_unload waits for the busy byte: the entries that take
// it only briefly leave it alone meanwhile, so that unload gets it.
constinit u32 g_unload_waiting = 0;

RunState load_run_state() { return static_cast<RunState>(atomic::load_acquire(&g_run_state)); }

void store_run_state(RunState state) { atomic::store_release(&g_run_state, static_cast<u64>(state)); }

// Once a fatal error is being reported nobody takes it: a host service that
// calls back into the library from the fatal path finds the library busy.
bool take_busy() { return !fatal_error_reported() && atomic::exchange(&g_busy, u8{1}) == 0; }

constexpr u32 kUnloadAttempts = 251;

bool take_busy_waiting() {
  atomic::fetch_add(&g_unload_waiting, 1u);
  bool taken = false;
  for (u32 attempt = 1;; ++attempt) {
    if (take_busy()) {
      taken = true;
      break;
    }
    if (attempt == kUnloadAttempts || fatal_error_reported()) break;
    host::sleep_ms(1);
  }
  atomic::fetch_sub(&g_unload_waiting, 1u);
  return taken;
}

// Unload with the busy byte held: the run state becomes Stopped before any hook runs.
i32 unload_with_busy_byte() {
  RunState was = load_run_state();
  store_run_state(RunState::Stopped);
  if (was != RunState::Running) return kUnloadNotRunning;
  stop_runtime(*g_runtime, now_ms());
  return kUnloadStopped;
}

void start() {
  Runtime* runtime = start_up();
  if (runtime == nullptr) {
    store_run_state(RunState::Stopped);
    // A stopped mod runs none of them. Without a complete link nothing could be queued.
    if (link_complete()) drop_queued_names();
    return;
  }
  atomic::store_release(&g_runtime, runtime);
  store_run_state(RunState::Running);
}

}  // namespace

RunState run_state() { return load_run_state(); }

// How every entry but unload takes the busy byte: not while unload waits for it.
bool try_take_busy() { return atomic::load_acquire(&g_unload_waiting) == 0 && take_busy(); }

void release_busy() { atomic::store_release(&g_busy, u8{0}); }

Runtime* running_runtime() { return load_run_state() == RunState::Running ? g_runtime : nullptr; }

const Runtime* published_runtime() { return atomic::load_acquire(&g_runtime); }

Vec<Export>& export_table() { return g_exports.get(); }

extern "C" DRELK_HOSTCALL u64 drelk_hook_step() {
  accept_game_table();
  if (try_take_busy()) {
    switch (load_run_state()) {
      case RunState::NotStarted:
        start();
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
  if (!utf8_valid(text)) return kQueueNotUtf8;
  if (!link_usable()) return kQueueNotStarted;
  if (run_state() == RunState::Stopped || fatal_error_reported()) return kQueueStopped;
  if (missing_service() != nullptr) return kQueueNotStarted;  // start-up stops such a mod
  return queue_name(text);
}

extern "C" DRELK_EXPORT DRELK_HOSTCALL i32 drelk_unload() {
  if (!link_complete()) return kUnloadNotRunning;
  if (run_state() == RunState::Stopped) return kUnloadNotRunning;
  if (!take_busy_waiting()) return kUnloadBusy;
  i32 result = unload_with_busy_byte();
  release_busy();
  return result;
}
