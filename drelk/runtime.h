#pragma once
// The library's run state, the Runtime that start-up builds and every tick
// works on, and the three entry points.
#include "drelk-rt/base/link.h"
#include "drelk-rt/keyboard_state.h"
#include "drelk-rt/movie.h"
#include "drelk/framework_settings.h"
#include "drelk/mod.h"
#include "drelk/shared_state.h"

namespace drelk {

// The framework as the log's first line and the player's notices name it.
inline constexpr StringView kFrameworkName = "DRelk";
inline constexpr StringView kFrameworkVersion = "0.2.21";

enum class RunState : u64 { NotStarted = 0, Running = 1, Stopped = 2 };

struct QueuedPress {
  u64 action;
  u64 press_time;
};

struct WaitingAction {
  u64 action;
  u64 first_attempt;
};

struct ReleasedKey {
  u8 code;
  u64 time;
};

struct MenuKeyEvent {
  u8 code;
  bool shift;
};

// The menu of a mod that registered one; the page stack empty means closed.
struct MenuState {
  Optional<MenuSnapshot> last_snapshot;  // what the movie shows; none: nothing
  u64 action_index = 0;
  MenuObject object;
  Vec<MenuPage> pages;
  Vec<u8> held_keys;
  Vec<ReleasedKey> released_keys;
  Vec<MenuKeyEvent> events;
  movie::MovieSlot movie;
  bool unavailable = false;  // the movie failed to load or show; stays set
  // The pages may differ from what the movie shows: set by whatever changes
  // them (opening, key events, the mod's event handler), cleared once drawn;
  // a page stack of another depth than the one drawn counts as changed too.
  bool changed = false;
  usize drawn_depth = 0;

  bool is_open() const { return !pages.empty(); }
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
  Vec<QueuedPress> queued_presses;
  Vec<u32> reported_threads;
  u64 last_home_call = 0;
  u32 home_thread = 0;
  u32 home_changes = 0;
  Vec<WaitingAction> waiting;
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

// Start-up: reads the settings, opens the log, lets the mod register and
// returns the new Runtime, or null when the mod does not run.
Runtime* start_up();

void tick(Runtime& runtime, u64 now_ms);

// The export table: the commands this mod offers other mods.
Vec<Export>& export_table();

// The name queue filled by drelk_queue_action on any thread: kQueueQueued, or why
// not (a stopped mod, or a full queue that takes only the names of actions).
i32 queue_name(StringView name);
// The queued names, taken out under the host lock; none when nothing was queued.
Vec<String> take_queued_names();

// The frame step behind drelk_input_hook; returns where the hooked handler continues.
extern "C" DRELK_HOSTCALL u64 drelk_hook_step();

}  // namespace drelk

extern "C" {
DRELK_EXPORT DRELK_HOSTCALL i32 drelk_queue_action(const char* name, usize length);
DRELK_EXPORT DRELK_HOSTCALL i32 drelk_unload();
}
