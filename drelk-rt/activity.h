#pragma once
// Whether the game is in one of its scripted activities, which hold the world
// as it is.

namespace drelk {

// The player roams freely: neither the game's activity records, nor the table
// of its running activities (read under the game's own lock), nor its current
// activity hold the world as it is. What can't be read holds nothing.
bool free_roaming();

}  // namespace drelk
