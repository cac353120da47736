#pragma once
// The library's run state, the Runtime that start-up builds and every tick
// works on, the busy byte, and the three entry points.
#include "drelk-rt/base/link.h"
#include "drelk-rt/keyboard_state.h"
#include "drelk/framework_settings.h"
#include "drelk/home_thread.h"
#include "drelk/mod_record.h"
#include "drelk/shared_state.h"

namespace drelk {

// The framework as the log's first line and the player's notices name it.
inline constexpr StringView kFrameworkName = "DRelk";
inline constexpr StringView kFrameworkVersion = "0.2.21";

enum class RunState : u64 { NotStarted = 0, Running = 1, Stopped = 2 };

struct WaitingAction {
  u64 action;
  u64 first_attempt;
};

struct Runtime {
  String identifier;
  String version;
  u16 mod_index = 0;
  u32 mod_count = 1;
  Optional<MenuState> menu;
  Registry registry;
  // The virtual keys the tick asks the system about, with the menu closed and
  // open; worked out from the bound hotkeys once, at start-up.
  WantedKeys wanted_keys;
  HomeThread home;
  Vec<WaitingAction> waiting;  // actions retried each tick until their model streams in
  FrameworkSettings settings;
  Vec<UnloadHook> unload_hooks;
  SharedCell shared;
};

// Result codes of drelk_queue_action, as the host's header gives them.
enum QueueResult : i32 {
  kQueueQueued = DRELK_QUEUE_QUEUED,
  kQueueNoSuchAction = DRELK_QUEUE_NO_SUCH_ACTION,
  kQueueStopped = DRELK_QUEUE_STOPPED,
  kQueueNotStarted = DRELK_QUEUE_NOT_STARTED,
  kQueueNotUtf8 = DRELK_QUEUE_NOT_UTF8,
};

// Result codes of drelk_unload, as the host's header gives them.
enum UnloadResult : i32 {
  kUnloadStopped = DRELK_UNLOAD_STOPPED,
  kUnloadNotRunning = DRELK_UNLOAD_NOT_RUNNING,  // never started, or already stopped
  kUnloadBusy = DRELK_UNLOAD_BUSY,               // a tick or a command call kept the busy byte
};

RunState run_state();

// The busy byte, for the other entries that work on the Runtime (the command
// entry other mods call): one exchange, no waiting.
bool try_take_busy();
void release_busy();
// The Runtime while the run state is Running; null otherwise. Only for a
// thread that holds the busy byte.
Runtime* running_runtime();
// The Runtime start-up published, for a thread without the busy byte: only to
// look actions up by name while the run state is Running (its action names
// never change then).
const Runtime* published_runtime();

// The export table: the commands this mod offers other mods.
Vec<Export>& export_table();

// The frame step behind drelk_input_hook; returns where the hooked handler continues.
extern "C" DRELK_HOSTCALL u64 drelk_hook_step();

}  // namespace drelk

// drelk_queue_action and drelk_unload are declared by the host header.
