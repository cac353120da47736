#pragma once
// The actions a tick is to run, as hotkeys, named requests and other threads'
// presses hand them on.
#include "drelk-rt/base/vec.h"

namespace drelk {

// Action indices in the order they were added, no duplicates.
using PressedList = Vec<u64>;

// Adds `action` unless the list has it already.
void add_pressed(PressedList& pressed, u64 action);

}  // namespace drelk
