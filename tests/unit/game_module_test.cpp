// The bench's game module where a fault in it would hide a fault in the
// library: its pool layout, handles and generations as the game stores them,
// stubs that keep every argument intact, and fakes that notice malformed calls.
#include <gtest/gtest.h>

#include <cstring>

#include "drelk-rt/game_layout.h"
#include "testbench/no_faults.h"
#include "testbench/raw_memory.h"
#include "testbench/simulated_game.h"

using testbench::Entity;
using testbench::GameModule;
using testbench::peek;
namespace layout = drelk::layout;

namespace {

// The fields are read at the game's offsets written out, so that a slip in the
// layout file the bench and the library share shows here.
struct Pool {
  std::uint64_t items;
  std::uint32_t item_size;
  std::int32_t slots;
  std::uint64_t words;
  // Two bits that must both be set in a slot's word for the slot to be live.
  std::uint32_t live_mask;
};

// Follows the module's global for the kind to the pool record and copies five fields out of it.
// The words stay behind a pointer, so a Pool taken before a removal still shows the slot's later
// state through slot_word.
Pool pool(const GameModule& game, std::uint8_t kind) {
  std::uint64_t record = game.read<std::uint64_t>(layout::pools::kGlobals[kind]);
  return {peek<std::uint64_t>(record, 0x00), peek<std::uint32_t>(record, 0x08), peek<std::int32_t>(record, 0x0C),
          peek<std::uint64_t>(record, 0x28), peek<std::uint32_t>(record, 0x30)};
}

std::uint32_t slot_word(const Pool& p, std::uint32_t slot) { return peek<std::uint32_t>(p.words, slot * 4); }
// Compares with the whole mask: a free slot keeps one of the two bits, so a mere non-zero test
// would take it for live.
bool slot_live(const Pool& p, std::uint32_t slot) { return (slot_word(p, slot) & p.live_mask) == p.live_mask; }

TEST(GameModule, PoolsLayEntitiesOutAsTheGameDoes) {
  testbench::WorldShape shape;
  // The item size is fixed here because the address of slot 1 is checked against it below.
  shape.pools[testbench::kPeds] = {100, 0x150};
  GameModule game(shape);
  for (int kind = 0; kind < testbench::kKinds; ++kind) {
    Pool p = pool(game, static_cast<std::uint8_t>(kind));
    EXPECT_EQ(p.items % 8, 0u) << kind;
    EXPECT_EQ(p.words % 8, 0u) << kind;
    EXPECT_NE(p.item_size, 0u) << kind;
    EXPECT_EQ(p.slots, static_cast<std::int32_t>(shape.pools[kind].slots)) << kind;
    EXPECT_EQ(__builtin_popcount(p.live_mask), 2) << "two live bits, so that half-live slots exist";
    // 0x7FE0000 covers bits 17 to 26, the ten generation bits. A live bit among them would change
    // the handle whenever a slot is freed or filled.
    EXPECT_EQ(p.live_mask & 0x7FE0000u, 0u) << "live bits outside the generation bits";
  }

  // The player takes slot 0, which is why the ped spawned next is expected in slot 1.
  game.spawn_player({0, 0, 0});
  Entity ped = game.spawn_ped({-100.5f, 40.25f, 7.0f}, 3);
  Pool peds = pool(game, testbench::kPeds);
  EXPECT_EQ(ped.slot, 1u);
  EXPECT_EQ(ped.address, peds.items + 1 * 0x150);
  EXPECT_TRUE(slot_live(peds, 1));
  EXPECT_FALSE(slot_live(peds, 2));
  EXPECT_NE(slot_word(peds, 2) & peds.live_mask, 0u) << "free slots keep one live bit";
  // A handle joins the generation bits of the slot word with the slot number in the low 17 bits;
  // the live bits stay out of it.
  EXPECT_EQ(ped.handle, (slot_word(peds, 1) & 0x7FE0000u) | 1u);

  // Fields: x = sector * 32 + offset, y likewise, z as stored.
  EXPECT_EQ(peek<std::int16_t>(ped.address, 0x7C) * 32.0f + peek<float>(ped.address, 0x70), -100.5f);
  // Only the sum is checked here, for instance 1 * 32 + 8.25 = 40.25.
  EXPECT_EQ(peek<std::int16_t>(ped.address, 0x7E) * 32.0f + peek<float>(ped.address, 0x74), 40.25f);
  EXPECT_EQ(peek<float>(ped.address, 0x78), 7.0f);
  // The sector is rounded down, not towards zero: -100.5 / 32 is about -3.14, which gives sector
  // -4 and offset 27.5. Sector -3 with offset -4.5 would pass the sum above as well, so the sector
  // needs a check of its own.
  EXPECT_EQ(peek<std::int16_t>(ped.address, 0x7C), -4);
  // The population type, 3 from the spawn call, sits in bits 18 to 21, the four bits of 0x3C0000.
  EXPECT_EQ((peek<std::uint32_t>(ped.address, 0xE8) >> 18) & 0xF, 3u);
  // With neighbouring bits set, code that reads the type without masking gets a wrong value
  // instead of passing by luck.
  EXPECT_NE(peek<std::uint32_t>(ped.address, 0xE8) & ~0x3C0000u, 0u) << "other bits around the population type";
  EXPECT_EQ(peek<std::uint32_t>(ped.address, 0x9C), ped.id_word);
  EXPECT_NE(ped.id_word, game.player()->id_word);
  EXPECT_EQ(game.read<std::uint64_t>(layout::player::kPedGlobal), game.player()->address);
}

TEST(GameModule, ReusingASlotBumpsItsGeneration) {
  GameModule game;
  Entity first = game.spawn_car({1, 2, 3});
  // Keeps a second slot occupied, so that the test also shows a neighbour surviving the removal
  // and reuse of the first.
  Entity other = game.spawn_car({1, 2, 3});
  game.remove(first);
  EXPECT_FALSE(game.alive(first));
  EXPECT_FALSE(slot_live(pool(game, testbench::kVehicles), first.slot));

  Entity second = game.spawn_car({4, 5, 6});
  EXPECT_EQ(second.slot, first.slot) << "the game fills the lowest free slot";
  EXPECT_EQ(second.address, first.address);
  EXPECT_NE(second.handle, first.handle);
  EXPECT_EQ(second.handle & 0x1FFFFu, first.slot);
  // The shift drops the slot number, and the mask makes the difference hold across the wrap as
  // well: from 1023 to 0 still counts as 1.
  EXPECT_EQ(((second.handle >> 17) - (first.handle >> 17)) & 0x3FF, 1u);
  // The address is the same for both cars, so only the handle and this id tell the old one from
  // the new.
  EXPECT_NE(second.id_word, first.id_word);
  EXPECT_TRUE(game.alive(second));
  EXPECT_TRUE(game.alive(other));
  EXPECT_EQ(game.count(testbench::kVehicles), 2u);

  // Ten bits of generation wrap around.
  Entity wrapped = second;
  // Each round frees the slot and fills it again, adding one to the generation. After 1024 rounds
  // it is back at its start, so a handle equals the one its slot had 1024 reuses earlier.
  for (int i = 0; i < 1024; ++i) {
    game.remove(wrapped);
    wrapped = game.spawn_car({0, 0, 0});
  }
  EXPECT_EQ(wrapped.handle, second.handle);
}

// A function of the game's kind with arguments in registers and on the stack.
struct ProbeCall {
  // Integers and floating-point values alternate at first, so that both kinds travel in registers
  // and on the stack. A stub that disturbed either kind would show in the copy.
  std::uint64_t a;
  float b;
  std::uint32_t c;
  double d;
  std::uint64_t e;
  float f;
  std::uint8_t g;
  std::int64_t h;
};
// Global because the stub jumps to a plain function, which has no other place to leave its
// arguments for the test.
ProbeCall g_probe;

DRELK_HOSTCALL std::uint64_t probe(std::uint64_t a, float b, std::uint32_t c, double d, std::uint64_t e, float f,
                                   std::uint8_t g, std::int64_t h) {
  g_probe = {a, b, c, d, e, f, g, h};
  // The result depends on the first argument, so a correct value shows that the return value
  // passes back too: the low 16 bits 0x7788 become 0x8877.
  return a ^ 0xFFFF;
}

TEST(GameModule, StubsPassIntegerFloatAndStackArgumentsIntact) {
  GameModule game;
  game.install(0x1000, reinterpret_cast<const void*>(&probe));
  using Probe = std::uint64_t(DRELK_HOSTCALL*)(std::uint64_t, float, std::uint32_t, double, std::uint64_t, float,
                                               std::uint8_t, std::int64_t);
  auto call = reinterpret_cast<Probe>(game.base() + 0x1000);
  // Read as a little-endian word, 0xB848 is the bytes 48 B8. Eight bytes of target address follow,
  // which puts the jump at 0x1000 + 2 + 8 = 0x100A. Being a jump and not a call, it pushes no
  // return address and leaves the stack arguments where the target expects them.
  EXPECT_EQ(game.read<std::uint16_t>(0x1000), 0xB848) << "mov rax, imm64";
  EXPECT_EQ(game.read<std::uint16_t>(0x100A), 0xE0FF) << "jmp rax";

  std::uint64_t result = call(0x1122334455667788, 0.65f, 0xDEADBEEF, -2.5, 0x0102030405060708, 1e-3f, 0xAB, -42);
  EXPECT_EQ(result, 0x1122334455667788u ^ 0xFFFF);
  EXPECT_EQ(g_probe.a, 0x1122334455667788u);
  EXPECT_EQ(g_probe.b, 0.65f);
  EXPECT_EQ(g_probe.c, 0xDEADBEEFu);
  EXPECT_EQ(g_probe.d, -2.5);
  EXPECT_EQ(g_probe.e, 0x0102030405060708u);
  EXPECT_EQ(g_probe.f, 1e-3f);
  EXPECT_EQ(g_probe.g, 0xAB);
  EXPECT_EQ(g_probe.h, -42);

  // The game's own fake with seven arguments, the last three bytes on the stack.
  Entity ped = game.spawn_ped({0, 0, 0});
  using RemovalTest = std::uint8_t(DRELK_HOSTCALL*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                                    std::uint8_t, std::uint8_t, std::uint8_t);
  auto removal_test = reinterpret_cast<RemovalTest>(game.base() + layout::peds::kRemovalTest);
  // Distinct non-zero values reveal swapped or lost arguments, at the price of the one fault
  // expected below. The second call passes zeros and adds none.
  EXPECT_EQ(removal_test(ped.address, 2, 3, 4, 5, 6, 7), 1);
  game.set_removable(ped, false);
  EXPECT_EQ(removal_test(ped.address, 0, 0, 0, 0, 0, 0), 0);
  auto calls = game.calls("ped removal test");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<std::uint64_t>{ped.address, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(calls[0].offset, layout::peds::kRemovalTest);
  ASSERT_EQ(game.faults().size(), 1u) << "non-zero arguments after the ped";
  EXPECT_NE(game.faults()[0].find("not 0"), std::string::npos);
}

// The command fakes read the context as the game does and object to every
// malformed part of it, so that a library fault there cannot pass unseen.
TEST(GameModule, CommandFakesNoticeMalformedContexts) {
  struct Context {
    std::uint64_t* args;
    std::uint64_t* result;
    std::uint32_t count;
    std::uint32_t zero;
  };
  // Puts the float's pattern into the low half of a slot and leaves the upper half zero: 0.65f
  // becomes 0x3F266666. The same number as a double fills the upper half too, which the third case
  // uses.
  auto bits = [](float value) {
    std::uint32_t pattern;
    std::memcpy(&pattern, &value, 4);
    return std::uint64_t(pattern);
  };
  struct Case {
    const char* what;
    std::uint32_t offset;
    std::uint64_t slot0;
    std::uint32_t count;
    std::uint32_t zero;
    std::uint8_t result_byte;
    // Part of the expected fault text; the rest of the message may change freely.
    const char* fault;  // empty: accepted
  };
  // Each malformed case breaks one rule only, since the loop demands exactly one fault.
  const Case cases[] = {
      {"well formed set", layout::commands::kSetTrafficCap, bits(0.65f), 1, 0, 0, ""},
      {"well formed clear", layout::commands::kClearParkedCap, 0, 0, 0, 0, ""},
      {"float as double", layout::commands::kSetTrafficCap, 0x3FE4CCCCCCCCCCCD, 1, 0, 0, "upper half"},
      {"result area dirty", layout::commands::kSetParkedCap, bits(0.5f), 1, 0, 0x01, "result area"},
      {"last field set", layout::commands::kSetParkedCap, bits(0.5f), 1, 7, 0, "last field"},
      {"slot area dirty", layout::commands::kClearTrafficCap, 5, 0, 0, 0, "not zeroed"},
      {"set without value", layout::commands::kSetTrafficCap, 0, 0, 0, 0, "one argument"},
      {"clear with a value", layout::commands::kClearTrafficCap, 1, 1, 0, 0, "no argument"},
      {"too many", layout::commands::kSetTrafficCap, 0, 33, 0, 0, "more than 32"},
  };
  for (const Case& c : cases) {
    GameModule game;
    // One slot more than the 32 allowed, so that the case with count 33 still has memory behind
    // every argument it claims.
    std::uint64_t slots[33] = {c.slot0};
    std::uint64_t result[8] = {};
    std::memset(result, c.result_byte, 1);
    Context context = {slots, result, c.count, c.zero};
    reinterpret_cast<void(DRELK_HOSTCALL*)(Context*)>(game.base() + c.offset)(&context);
    auto faults = game.faults();
    if (*c.fault == '\0') {
      EXPECT_TRUE(faults.empty()) << c.what << ": " << (faults.empty() ? "" : faults[0]);
    } else {
      ASSERT_EQ(faults.size(), 1u) << c.what;
      EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.what << ": " << faults[0];
    }
    // A malformed call is recorded like a good one, so faults and calls can be checked separately.
    ASSERT_EQ(game.calls().size(), 1u) << c.what;
    EXPECT_EQ(game.calls()[0].offset, c.offset) << c.what;
  }

  GameModule game;
  std::uint64_t slots[32] = {bits(0.65f)};
  std::uint64_t result[8] = {};
  Context context = {slots, result, 1, 0};
  reinterpret_cast<void(DRELK_HOSTCALL*)(Context*)>(game.base() + layout::commands::kSetTrafficCap)(&context);
  EXPECT_EQ(game.traffic_cap(), 0.65f);
  EXPECT_FALSE(game.parked_cap().has_value());
  // Both the count and the slot must be reset before the context serves for a clear; a count of 1
  // or a leftover value would be a fault, as in the cases above.
  context.count = 0;
  slots[0] = 0;
  reinterpret_cast<void(DRELK_HOSTCALL*)(Context*)>(game.base() + layout::commands::kClearTrafficCap)(&context);
  EXPECT_FALSE(game.traffic_cap().has_value());
  EXPECT_TRUE(testbench::no_faults(game));
}

TEST(GameModule, KeyboardBufferHasTwoHalves) {
  GameModule game;
  // 3 & 1 is 1, which selects the 256 bytes starting at offset 256.
  game.set_keyboard_half(3);  // lowest bit: the second half
  game.set_game_key(0x78, true);
  EXPECT_EQ(game.read<std::uint8_t>(layout::keyboard::kBuffer + 256 + 0x78), 0x80);
  // The other half keeps the key up, so a reader that picks the wrong half misses the press.
  EXPECT_EQ(game.read<std::uint8_t>(layout::keyboard::kBuffer + 0x78), 0);
  // The index is stored as given, not reduced to 0 or 1; a reader has to take the lowest bit
  // itself.
  EXPECT_EQ(game.read<std::int32_t>(layout::keyboard::kHalfIndex), 3);
}

}  // namespace
