/*
 * Runs a script command by laying its arguments out in a zeroed local array and handing the game
 * function one context of pointers.
 */
#include "drelk-rt/command.h"

#include "drelk-rt/base/fatal.h"
#include "drelk-rt/game_binding.h"

namespace drelk {

CommandResult call_command(u32 offset, const CommandArg* args, usize count) {
  DRELK_CHECK(count <= kMaxCommandArgs, "too many command arguments");
  u64 slots[kMaxCommandArgs] = {};
  for (usize i = 0; i < count; ++i) slots[i] = args[i].slot();
  CommandResult result = {};
  // The context borrows both local arrays, so words the command writes through it land directly in
  // the returned result.
  CommandContext context = {slots, result.words, static_cast<u32>(count), 0};
  game_function<CommandFn>(offset)(&context);
  return result;
}

}  // namespace drelk
