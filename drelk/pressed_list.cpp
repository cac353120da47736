/*
 * Searches the whole list first, so an action keeps the place of its first request.
 */
#include "drelk/pressed_list.h"

namespace drelk {

void add_pressed(PressedList& pressed, u64 action) {
  if (!pressed.contains(action)) pressed.push(action);
}

}  // namespace drelk
