// Calls of other mods' commands across the bus, against what other mods may
// have left in their slots: the callee is found under the region's lock, only
// a live slot that publishes the command and whose entry lies in executable
// memory is called, and whatever its entry answers ends as values or as an
// error. The process offers VirtualQueryEx, so entries are checked; one host
// and one game serve the whole program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "drelk-rt/bus.h"
#include "drelk-rt/value_codec.h"
#include "tests/unit/bus_bench.h"
#include "tests/unit/linked.h"

using namespace drelk;
namespace region = testbench::bus;

namespace {

BusBench& bench() {
  static BusBench instance({});
  return instance;
}

// What the scripted entry answers, and what it was given.
struct Script {
  i32 code = DRELK_COMMAND_DONE;
  std::string answer;
  bool length_as_answer = true;  // else `length` is what it says
  usize length = 0;
  int calls = 0;
  std::string name;
  std::string arguments;
};
Script g_script;

DRELK_HOSTCALL i32 scripted_entry(u64, const u8* name, usize name_length, const u8* arguments, usize arguments_length,
                                  u8* answer, usize capacity, usize* answer_length) {
  ++g_script.calls;
  g_script.name.assign(reinterpret_cast<const char*>(name), name_length);
  g_script.arguments.assign(reinterpret_cast<const char*>(arguments), arguments_length);
  usize size = std::min(g_script.answer.size(), capacity);
  std::memcpy(answer, g_script.answer.data(), size);
  *answer_length = g_script.length_as_answer ? size : g_script.length;
  return g_script.code;
}

const u64 kScripted = reinterpret_cast<u64>(&scripted_entry);
const std::string kNoSuchExport = "no such mod or export (or the mod isn't running)";
const std::string kBusy = "the other mod is busy; try again";

// A text value as the bus carries it: tag 4, a u16 length, the bytes.
std::string text_value(const std::string& text) {
  return std::string{'\x04', static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)} + text;
}

// The caller attached in slot 0; the callee `peer` is written into slot 1 with
// the scripted entry, alive and publishing `ping`.
class BusCall : public ::testing::Test {
 protected:
  BusCall() {
    bench();
    region::release_regions();
    bench().host.set_time_ms(now);
    caller = attach_bus("caller", "1.0.0", Vec<PublishedExport>{}, 0, now);
    r.write_slot(1, "peer", 3, now, kScripted, "2.0");
    r.write_record(7, 2, "ping", "answers");
    g_script = Script{};
  }
  ~BusCall() override { region::release_regions(); }

  // The call's result as a text: the answer's values encoded, or "error: " and the message.
  std::string call(const std::string& mod = "peer", const std::string& command = "ping") {
    Vec<Value> arguments;
    arguments.push(Value::of_text("hi"));
    arguments.push(Value::of_number(42));
    ErrorOr<Vec<Value>> result = call_export(caller, view(mod), view(command), arguments);
    if (result.is_error()) return "error: " + str(result.error().message());
    return str(encode_values(result.value()));
  }

  u64 now = 80'000;
  BusConnection caller;
  region::Region r{region::kCandidates[0]};
};

TEST_F(BusCall, TheCalleeGetsTheCommandAndTheEncodedArgumentsAndItsAnswerComesBack) {
  g_script.answer = text_value("pong") + std::string("\x03\x01", 2);
  EXPECT_EQ(call(), g_script.answer);
  EXPECT_EQ(g_script.calls, 1);
  EXPECT_EQ(g_script.name, "ping");
  EXPECT_EQ(g_script.arguments, text_value("hi") + std::string("\x01\x2A\0\0\0\0\0\0\0", 9));
  EXPECT_EQ(r.lock_word(), 0u) << "the lock is given back";
}

// Slots that must not be called: each case changes the callee's slot or records.
TEST_F(BusCall, OnlyALiveSlotThatPublishesTheCommandWithAnEntryInCodeIsCalled) {
  using Setup = void (*)(region::Region&, u64 now);
  struct Case {
    const char* what;
    Setup setup;
    bool called;
  };
  const Case cases[] = {
      {"as written", [](region::Region&, u64) {}, true},
      {"a heartbeat 4999 ms old", [](region::Region& r, u64 t) { r.set_heartbeat(1, t - 4999); }, true},
      {"a heartbeat ahead of the clock", [](region::Region& r, u64 t) { r.set_heartbeat(1, t + 60'000); }, true},
      {"a second slot of the name that is alive",
       [](region::Region& r, u64 t) {
         r.set_heartbeat(1, t - 9000);
         r.write_slot(4, "peer", 1, t, kScripted);
         r.write_record(8, 5, "ping");
       },
       true},
      {"a stale heartbeat, 5000 ms old", [](region::Region& r, u64 t) { r.set_heartbeat(1, t - 5000); }, false},
      {"generation 0: a slot never taken", [](region::Region& r, u64 t) { r.write_slot(1, "peer", 0, t, kScripted); },
       false},
      {"another name", [](region::Region& r, u64 t) { r.write_slot(1, "peer2", 3, t, kScripted); }, false},
      {"the command not published", [](region::Region& r, u64) { r.write_record(7, 0, "ping"); }, false},
      {"the command under another slot's owner", [](region::Region& r, u64) { r.write_record(7, 3, "ping"); }, false},
      {"another command's record", [](region::Region& r, u64) { r.write_record(7, 2, "pong"); }, false},
      {"a null entry", [](region::Region& r, u64 t) { r.write_slot(1, "peer", 3, t, 0); }, false},
      {"an entry in the first 64 KiB", [](region::Region& r, u64 t) { r.write_slot(1, "peer", 3, t, 0x1000); }, false},
      {"an entry in memory nobody mapped",
       [](region::Region& r, u64 t) { r.write_slot(1, "peer", 3, t, 0x5A5A00000000); }, false},
      {"an entry in the region, which is data",
       [](region::Region& r, u64 t) { r.write_slot(1, "peer", 3, t, r.address() + 0x100); }, false},
      {"an entry past user space", [](region::Region& r, u64 t) { r.write_slot(1, "peer", 3, t, 0xFFFF800000001000); },
       false},
  };
  for (const Case& c : cases) {
    r.write_slot(1, "peer", 3, now, kScripted, "2.0");
    r.write_record(7, 2, "ping", "answers");
    r.write_slot(4, "", 0, 0);
    r.write_record(8, 0);
    c.setup(r, now);
    g_script = Script{};
    g_script.answer = text_value("pong");
    EXPECT_EQ(call(), c.called ? text_value("pong") : "error: " + kNoSuchExport) << c.what;
    EXPECT_EQ(g_script.calls, c.called ? 1 : 0) << c.what;
  }
}

// A start-up that takes the callee's slot again after the lookup, here while
// the lock is given back: the entry read belongs to the copy before it.
drelk_lock_fn g_host_unlock = nullptr;

DRELK_HOSTCALL void unlock_and_take_slot_again(u64* word) {
  g_host_unlock(word);
  region::Region(region::kCandidates[0]).write_slot(1, "peer", 4, 80'000, kScripted);
}

TEST_F(BusCall, ASlotTakenAgainAfterTheLookupIsNotCalled) {
  drelk_lock_fn& unlock = *DRELK_LINK.unlock;
  g_host_unlock = unlock;
  unlock = &unlock_and_take_slot_again;
  std::string got = call();
  unlock = g_host_unlock;
  EXPECT_EQ(got, "error: " + kNoSuchExport);
  EXPECT_EQ(g_script.calls, 0);
  EXPECT_EQ(r.slot(1).generation, 4u);
  EXPECT_EQ(call(), "") << "the new generation is called";
  EXPECT_EQ(g_script.calls, 1);
}

// Whatever the entry answers, with whatever length it says.
TEST_F(BusCall, EveryAnswerOfTheEntryEndsAsValuesOrAnError) {
  struct Case {
    const char* what;
    i32 code;
    std::string answer;
    std::string result;
    Optional<usize> length = none;
  };
  const std::string cut_euro = "bad \xE2\x82";
  const Case cases[] = {
      {"done, no values", DRELK_COMMAND_DONE, "", ""},
      {"done, every tag", DRELK_COMMAND_DONE,
       std::string("\x01\x01\0\0\0\0\0\0\0\x02\x02\0\0\0\0\0\0\0\x03\0", 20) + text_value("t") +
           std::string("\x05\x01\0\0\0\x02\0\0\0\x03\0\0\0", 13),
       std::string("\x01\x01\0\0\0\0\0\0\0\x02\x02\0\0\0\0\0\0\0\x03\0", 20) + text_value("t") +
           std::string("\x05\x01\0\0\0\x02\0\0\0\x03\0\0\0", 13)},
      {"done, an unknown tag", DRELK_COMMAND_DONE, std::string("\x09", 1),
       "error: failed: `peer` answered with bytes that are no value list"},
      {"done, a text cut short", DRELK_COMMAND_DONE, std::string("\x04\x05\0ab", 5),
       "error: failed: `peer` answered with bytes that are no value list"},
      {"done, a text not UTF-8", DRELK_COMMAND_DONE, text_value("\xFF"),
       "error: failed: `peer` answered with bytes that are no value list"},
      {"failed", DRELK_COMMAND_FAILED, "invalid argument: ping wants a number",
       "error: failed: invalid argument: ping wants a number"},
      {"failed, its text cut inside a character", DRELK_COMMAND_FAILED, cut_euro, "error: failed: bad \xEF\xBF\xBD"},
      {"no such command", DRELK_COMMAND_NO_SUCH_COMMAND, "", "error: " + kNoSuchExport},
      {"not running", DRELK_COMMAND_NOT_RUNNING, "", "error: " + kNoSuchExport},
      {"busy", DRELK_COMMAND_BUSY, "", "error: " + kBusy},
      {"answer too big", DRELK_COMMAND_ANSWER_TOO_BIG, "", "error: failed: the answer of `peer` is over 131072 bytes"},
      {"malformed", DRELK_COMMAND_MALFORMED, "", "error: failed: `peer` refused the arguments as malformed"},
      {"a result the bus does not know", 7, "", "error: failed: `peer` answered with the unknown result 7"},
      {"a length past the buffer", DRELK_COMMAND_DONE, "",
       "error: failed: `peer` gave an answer of 131073 bytes, "
       "more than the 131072 it had room for",
       usize{131073}},
      {"a length of all ones", DRELK_COMMAND_FAILED, "",
       "error: failed: `peer` gave an answer of "
       "18446744073709551615 bytes, more than the 131072 it had room for",
       ~usize{0}},
  };
  for (const Case& c : cases) {
    g_script = Script{c.code, c.answer, !c.length.has_value(), c.length.value_or(0)};
    EXPECT_EQ(call(), c.result) << c.what;
    EXPECT_EQ(g_script.calls, 1) << c.what;
  }
}

TEST_F(BusCall, WithoutTheBusOrTheLockNothingIsCalled) {
  EXPECT_EQ(str(call_export(BusConnection{}, "peer", "ping", Vec<Value>{}).error().message()), kNoSuchExport);
  r.put<std::uint64_t>(offsetof(drelk_bus_header, lock), 1);
  const std::int64_t sleeps = bench().host.sleep_calls();
  EXPECT_EQ(call(), "error: " + kBusy);
  EXPECT_EQ(bench().host.sleep_calls() - sleeps, 50) << "the lock is waited for 50 ms";
  EXPECT_EQ(r.lock_word(), 1u) << "another's lock word is left as it was";
  r.put<std::uint64_t>(offsetof(drelk_bus_header, lock), 0);
  EXPECT_EQ(g_script.calls, 0);
}

}  // namespace
