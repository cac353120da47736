#pragma once
// The name queue: drelk_queue_action puts action names in it on any thread,
// and the home thread's tick takes them out as requests to run those actions.
#include "drelk/pressed_list.h"
#include "drelk/runtime.h"

namespace drelk {

// Queues `name` for the next tick, past drelk_queue_action's own checks:
// kQueueQueued, or why not. The name is checked against the actions when the
// busy byte is free at once, or when the queue is full: beyond its limit it
// takes only the names of actions, each once.
i32 queue_name(StringView name);

// The queued names, taken out under the host lock; none when nothing was queued.
Vec<String> take_queued_names();

// Empties the queue: a stopped mod runs none of its names.
void drop_queued_names();

// The tick's step: the actions other threads asked for by name join `pressed`.
// Unknown names and the names the open menu holds back are logged: their
// callers were told they were queued.
void take_named_requests(Runtime& runtime, PressedList& pressed);

}  // namespace drelk
