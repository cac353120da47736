#pragma once
// Script commands: game functions that take their arguments and give their
// results through one CommandContext.
#include "drelk-rt/base/types.h"
#include "drelk-rt/game_layout.h"

namespace drelk {

inline constexpr usize kMaxCommandArgs = layout::commands::kMostArgs;
inline constexpr usize kCommandResultWords = layout::commands::kResultBytes / sizeof(u64);

struct CommandContext {
  u64* args;
  u64* result;
  u32 arg_count;
  u32 zero;
};
static_assert(sizeof(CommandContext) == 24);

using CommandFn = void(DRELK_HOSTCALL*)(CommandContext* context);

// One 8-byte argument slot. A float is its 32-bit pattern with the upper half zero.
class CommandArg {
 public:
  static CommandArg of_float(f32 value) { return CommandArg(__builtin_bit_cast(u32, value)); }
  static CommandArg of_int(i64 value) { return CommandArg(static_cast<u64>(value)); }
  static CommandArg of_bool(bool value) { return CommandArg(value ? 1 : 0); }
  static CommandArg of_address(u64 address) { return CommandArg(address); }

  constexpr CommandArg() = default;
  u64 slot() const { return slot_; }

 private:
  constexpr explicit CommandArg(u64 slot) : slot_(slot) {}
  u64 slot_ = 0;
};

struct CommandResult {
  u64 words[kCommandResultWords];
};

// Calls the script command at base + offset with `count` arguments; more than
// 32 is fatal. The slots beyond the arguments and the result area start zeroed.
CommandResult call_command(u32 offset, const CommandArg* args, usize count);

inline CommandResult call_command(u32 offset) { return call_command(offset, nullptr, 0); }

template <usize N>
CommandResult call_command(u32 offset, const CommandArg (&args)[N]) {
  return call_command(offset, args, N);
}

}  // namespace drelk
