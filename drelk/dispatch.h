#pragma once
// Running the tick's pressed actions, and retrying those that wait for a game
// model to stream in.
#include "drelk/pressed_list.h"
#include "drelk/runtime.h"

namespace drelk {

// Runs the actions that waited for a model again; those still waiting stay.
void retry_waiting(Runtime& runtime, u64 now_ms);

// Runs each pressed action that may run now and is not already waiting; the
// menu action opens or closes the menu.
void dispatch(Runtime& runtime, const PressedList& pressed, u64 now_ms);

}  // namespace drelk
