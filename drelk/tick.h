#pragma once
// The parts of one tick, in the order the tick runs them, and unload.
#include "drelk-rt/key_codes.h"
#include "drelk/runtime.h"

namespace drelk {

// The tick's pressed actions: indices in the order they were added, no duplicates.
using PressedList = Vec<u64>;

void add_pressed(PressedList& pressed, u64 action);

// Hotkey edges of every action, with exact modifiers and the 50 ms bounce.
PressedList poll_hotkeys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms);
// Actions other threads asked for by name.
void take_named_requests(Runtime& runtime, PressedList& pressed);
// Menu key events while the menu is open; every other press of the tick is dropped.
void poll_menu_keys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms, PressedList& pressed);

// On a foreign thread, queues the presses for the home thread and answers false;
// on the home thread, puts the queued presses first and answers true.
bool check_thread(Runtime& runtime, u32 thread, PressedList& pressed, u64 now_ms, bool& report_thread);

void run_action(Runtime& runtime, u64 action, u64 first_attempt, u64 now_ms);
void retry_waiting(Runtime& runtime, u64 now_ms);
void dispatch(Runtime& runtime, const PressedList& pressed, u64 now_ms);

// The menu action: opens the menu, or closes it when it is open.
void toggle_menu(Runtime& runtime, u64 now_ms);
// Consumes the menu key events and brings the movie up to date.
void update_menu(Runtime& runtime, u64 now_ms);

// Unload's work on the Runtime: the hooks, the menu, the bus.
void stop_runtime(Runtime& runtime, u64 now_ms);

}  // namespace drelk
