// Script commands through a CommandContext, as the bench's game reads it.
#include "drelk-rt/command.h"

#include <cstring>
#include <vector>

#include "drelk-rt/game_layout.h"
#include "tests/unit/linked_game.h"

using namespace drelk;
namespace commands = layout::commands;

namespace {

// Checks what call_command hands to a command through its CommandContext and what comes back. The
// first tests call commands that the fixture's game answers, then read the recorded calls and the
// caps from `game`. The later ones install reporting_command, which copies the context into g_seen
// for the test to inspect after the call. g_seen holds just the latest call, so it has to be read
// before the next one.
class Command : public LinkedGame {};

std::uint64_t float_bits(float value) {
  std::uint32_t bits;
  // The unsigned widening on return leaves the upper 32 bits zero, even for a negative float whose
  // top bit is set.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST_F(Command, AFloatIsItsThirtyTwoBitPatternWithTheUpperHalfZero) {
  for (float value : {0.65f, 0.5f, 1.0f, 0.0f, -0.0f, -2.75f}) {
    game.clear_calls();
    call_command(commands::kSetTrafficCap, {CommandArg::of_float(value)});
    auto calls = game.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "set traffic cap");
    // Comparing bits tells -0.0f from 0.0f, which the == on the cap below cannot do.
    EXPECT_EQ(calls[0].args, std::vector<std::uint64_t>{float_bits(value)}) << value;
    EXPECT_EQ(game.traffic_cap(), value);
  }
  EXPECT_EQ(CommandArg::of_float(-1.0f).slot(), 0xBF800000u);
}

TEST_F(Command, ACommandWithoutArgumentsGetsCountZeroAndAZeroedSlotArea) {
  // Passes an argument and sets the cap first, so the next two calls would show a leftover slot
  // and the clear has something to undo.
  call_command(commands::kSetParkedCap, {CommandArg::of_float(0.5f)});
  call_command(commands::kClearParkedCap);
  call_command(commands::kClearTrafficCap);
  auto calls = game.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].name, "clear parked cap");
  EXPECT_TRUE(calls[1].args.empty());
  EXPECT_EQ(calls[2].name, "clear traffic cap");
  EXPECT_FALSE(game.parked_cap().has_value());
  // The game checks the slot area, the zeroed result area and the last field (TearDown).
}

// A command of the game's kind that reports its whole context and fills its result area.
struct Seen {
  std::uint32_t count = 0;
  // Starts nonzero so that the later check for zero cannot pass unless the command has run.
  std::uint32_t zero = 0xFFFFFFFF;
  std::vector<std::uint64_t> slots;  // all 32
  bool result_zeroed = false;
};
Seen g_seen;

DRELK_HOSTCALL void reporting_command(CommandContext* context) {
  g_seen.count = context->arg_count;
  g_seen.zero = context->zero;
  g_seen.slots.assign(context->args, context->args + kMaxCommandArgs);
  g_seen.result_zeroed = true;
  for (usize i = 0; i < kCommandResultWords; ++i) {
    // Each word is tested before it is overwritten; the other order would find the command's own
    // 0x100 + i.
    if (context->result[i] != 0) g_seen.result_zeroed = false;
    context->result[i] = 0x100 + i;
  }
}

constexpr std::uint32_t kReportingCommand = 0x2000;

TEST_F(Command, ThirtyTwoArgumentsOfEveryKindFillTheirSlots) {
  game.install(kReportingCommand, reinterpret_cast<const void*>(&reporting_command));
  CommandArg args[32];
  std::vector<std::uint64_t> expected(32);
  for (usize i = 0; i < 32; ++i) {
    // The kinds rotate by slot: 4 holds -5 sign-extended to 64 bits, 5 the bits of 1.25f, 6 false
    // and 7 an address. Bools are true at 2, 10, 18 and 26.
    switch (i % 4) {
      case 0:
        args[i] = CommandArg::of_int(-static_cast<i64>(i) - 1);
        expected[i] = static_cast<std::uint64_t>(-static_cast<std::int64_t>(i) - 1);
        break;
      case 1:
        args[i] = CommandArg::of_float(static_cast<f32>(i) / 4);
        expected[i] = float_bits(static_cast<float>(i) / 4);
        break;
      case 2:
        args[i] = CommandArg::of_bool(i % 8 == 2);
        expected[i] = i % 8 == 2 ? 1 : 0;
        break;
      default:
        args[i] = CommandArg::of_address(0x7FF600001000 + i);
        expected[i] = 0x7FF600001000 + i;
    }
  }
  CommandResult result = call_command(kReportingCommand, args);
  EXPECT_EQ(g_seen.count, 32u);
  EXPECT_EQ(g_seen.zero, 0u);
  EXPECT_EQ(g_seen.slots, expected);
  EXPECT_TRUE(g_seen.result_zeroed);
  for (usize i = 0; i < kCommandResultWords; ++i) EXPECT_EQ(result.words[i], 0x100 + i);

  // A later call with fewer arguments starts from zeroed slots and a zeroed result area again.
  call_command(kReportingCommand, {CommandArg::of_int(7)});
  EXPECT_EQ(g_seen.count, 1u);
  EXPECT_TRUE(g_seen.result_zeroed);
  std::vector<std::uint64_t> one(32, 0);
  one[0] = 7;
  EXPECT_EQ(g_seen.slots, one);
}

TEST_F(Command, MoreThanThirtyTwoArgumentsAreFatal) {
  game.install(kReportingCommand, reinterpret_cast<const void*>(&reporting_command));
  CommandArg args[33];
  // The call runs in a child process, which must exit with code 77 and print the message to
  // stderr, so the test process itself goes on.
  EXPECT_EXIT(call_command(kReportingCommand, args), testing::ExitedWithCode(77), "too many command arguments");
}

}  // namespace
