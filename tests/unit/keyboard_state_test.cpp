// The key snapshot: the game's own buffer, and the system's key states of a
// game window in front, asked only for the keys the tick can use. The system
// is the bench's process with a "user32.dll" whose GetAsyncKeyState records
// every key it is asked about.
#include "drelk-rt/keyboard_state.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "drelk-rt/system_functions.h"
#include "testbench/no_faults.h"
#include "testbench/process.h"
#include "testbench/session.h"
#include "testbench/simulated_game.h"
#include "testbench/virtual_keys.h"
#include "tests/unit/linked.h"

using namespace drelk;
using testbench::code_export;
using testbench::Keys;

namespace {

constexpr std::uint32_t kGameProcess = 4242;

// The system's side: which keys are down, whose window is in front, and the
// keys it was asked about.
struct SystemKeyboard {
  std::array<bool, 256> down{};
  std::uint32_t front_process = kGameProcess;
  Keys asked;

  void reset() { *this = SystemKeyboard{}; }
} keyboard;

char window;

DRELK_HOSTCALL std::int16_t async_key_state(std::int32_t key) {
  keyboard.asked.push_back(key);
  return static_cast<std::int16_t>(keyboard.down.at(static_cast<std::size_t>(key)) ? 0x8001 : 0);
}
DRELK_HOSTCALL void* foreground_window() { return &window; }
DRELK_HOSTCALL std::uint32_t window_thread_process_id(void*, std::uint32_t* process) {
  *process = keyboard.front_process;
  return 1;
}
DRELK_HOSTCALL std::uint32_t current_process_id() { return kGameProcess; }

// One process for the whole program: the library resolves its system
// functions once and keeps them.
testbench::Process& system_process() {
  static testbench::Process* process = [] {
    auto* p = new testbench::Process;
    testbench::load_kernelbase(*p, {.virtual_query_ex = nullptr,
                                    .get_current_process = nullptr,
                                    .try_acquire_lock = nullptr,
                                    .current_process_id = &current_process_id});
    testbench::ImageDescription user32;
    user32.exports = {code_export("GetAsyncKeyState", &async_key_state),
                      code_export("GetForegroundWindow", &foreground_window),
                      code_export("GetWindowThreadProcessId", &window_thread_process_id)};
    p->load(u"user32.dll", user32);
    return p;
  }();
  return *process;
}

using testbench::joined_keys;
using testbench::key_range;
const Keys& kModifiers = testbench::kModifierKeys;
const Keys& kEveryKeyCode = testbench::kEveryKeyCodesKeys;

// --- take_snapshot and game_key_buffer ----------------------------------------

class Snapshot : public Linked {
 protected:
  Snapshot() {
    keyboard.reset();
    drelk_native_peb = system_process().peb();
    game.link(DRELK_LINK);
  }
  ~Snapshot() override { drelk_native_peb = nullptr; }
  testbench::GameModule game;
};

TEST_F(Snapshot, OnlyTheWantedKeysAreAskedForAndTheRestStaysZero) {
  keyboard.down.fill(true);
  for (int key = 0; key < 256; ++key) game.set_keyboard_byte(0, static_cast<std::uint8_t>(key), 0x80);
  VirtualKeys wanted;
  for (u8 key : {0x41, 0x10, 0xA5, 0x00, 0x07, 0xFF}) wanted.add(key);
  KeySnapshot snapshot = take_snapshot(wanted);
  EXPECT_EQ(keyboard.asked, (Keys{0x10, 0x41, 0xA5})) << "the system has no keys 0 to 7 and 255";
  for (int key = 0; key < 256; ++key) {
    bool asked = key == 0x10 || key == 0x41 || key == 0xA5;
    EXPECT_EQ(snapshot.state[key], asked ? 0x80 : 0) << key;
  }
}

TEST_F(Snapshot, EveryKeyIsAskedForOnceWithoutAWantedSet) {
  keyboard.down[0x78] = true;
  KeySnapshot snapshot = take_snapshot();
  EXPECT_EQ(keyboard.asked, key_range(8, 254));
  for (int key = 0; key < 256; ++key) EXPECT_EQ(snapshot.state[key], key == 0x78 ? 0x80 : 0) << key;
}

TEST_F(Snapshot, BehindAnotherProcessWindowTheGameBufferIsReadWithoutAskingTheSystem) {
  keyboard.front_process = kGameProcess + 1;
  keyboard.down[0x41] = true;
  game.set_game_key(0x42, true);
  VirtualKeys wanted;
  wanted.add(0x41);
  KeySnapshot snapshot = take_snapshot(wanted);
  EXPECT_TRUE(keyboard.asked.empty());
  EXPECT_EQ(snapshot.state[0x41], 0);
  EXPECT_EQ(snapshot.state[0x42], 0x80);
}

TEST_F(Snapshot, TheGameBufferGivesEveryByteOfTheHalfItsIndexSelects) {
  for (int half = 0; half < 2; ++half) {
    for (int key = 0; key < 256; ++key) {
      game.set_keyboard_byte(half, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key * 7 + half * 101));
    }
  }
  for (std::int32_t index : {0, 1, 2, -1}) {
    game.set_keyboard_half(index);
    KeySnapshot snapshot = game_key_buffer();
    int half = index & 1;
    for (int key = 0; key < 256; ++key) {
      ASSERT_EQ(snapshot.state[key], static_cast<std::uint8_t>(key * 7 + half * 101)) << index << " " << key;
    }
  }
}

// --- the keys a tick asks for -------------------------------------------------

// Brantel in a game whose window is in front: its hotkeys are Ctrl+Shift+F9
// (the menu) and Ctrl+Shift+F8.
class ForegroundSession : public ::testing::Test {
 protected:
  ForegroundSession() {
    keyboard.reset();
    s.library->enter_process(system_process().peb());
    s.game.spawn_player();
    s.link();
    s.frame();  // start-up
    s.fresh_log();
  }

  void TearDown() override { EXPECT_TRUE(testbench::no_faults(s.game)); }

  // Presses a combination on the system's keyboard for one frame, as Session::tap does in the game's buffer.
  void system_tap(const Keys& keys) {
    for (int key : keys) keyboard.down.at(static_cast<std::size_t>(key)) = true;
    s.advance(16);
    s.frame();
    for (int key : keys) keyboard.down.at(static_cast<std::size_t>(key)) = false;
    s.advance(16);
    s.frame();
    s.advance(testbench::Session::kTapPauseMs);
  }

  // The keys one steady frame asks the system about, in the order asked.
  Keys asked_in_a_frame() {
    keyboard.asked.clear();
    s.advance(16);
    s.frame();
    return keyboard.asked;
  }

  int count(const std::string& line) {
    std::vector<std::string> log = s.log();
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }

  testbench::Session s;
};

// A combination by its text, such as "Ctrl+Shift+F9".
Keys keys(const std::string& combination) {
  std::vector<std::uint8_t> virtual_keys = testbench::Session::virtual_keys(combination);
  return Keys(virtual_keys.begin(), virtual_keys.end());
}

const Keys kMenu = keys("Ctrl+Shift+F9");
const Keys kBoundKeys = joined_keys({keys("F8"), keys("F9")});  // the keys of the two hotkeys
// The system's keys of one side.
constexpr int kLeftShift = 0xA0, kRightCtrl = 0xA3, kLeftAlt = 0xA4;

TEST_F(ForegroundSession, AClosedMenuAsksForTheModifiersAndTheBoundKeys) {
  EXPECT_EQ(asked_in_a_frame(), joined_keys({kModifiers, kBoundKeys}));
  system_tap(kMenu);
  ASSERT_EQ(count("menu: shown"), 1);
  system_tap(kMenu);  // closed again
  EXPECT_EQ(asked_in_a_frame(), joined_keys({kModifiers, kBoundKeys}));
}

TEST_F(ForegroundSession, AnOpenMenuAsksForTheKeysOfEveryKeyCode) {
  system_tap(kMenu);
  ASSERT_EQ(count("menu: shown"), 1);
  EXPECT_EQ(asked_in_a_frame(), kEveryKeyCode);
  EXPECT_EQ(asked_in_a_frame(), kEveryKeyCode);
}

TEST_F(ForegroundSession, HotkeysAndMenuKeysWorkOnTheSystemKeyboard) {
  s.tap("Ctrl+Shift+F9");  // in the game's buffer, which a window in front doesn't read
  EXPECT_EQ(count("menu: shown"), 0);
  system_tap(joined_keys({kMenu, {kLeftAlt}}));  // with the left Alt key held too
  EXPECT_EQ(count("menu: shown"), 0);
  system_tap(joined_keys({keys("F9"), {kRightCtrl, kLeftShift}}));
  ASSERT_EQ(count("menu: shown"), 1);
  system_tap(keys("Down"));
  system_tap(keys("Enter"));  // on "Mehr FPS"
  EXPECT_EQ(count("Brantel: peds=85m, cars=130m, traffic cap=true"), 1);
  system_tap(keys("Escape"));  // closes the menu
  system_tap(keys("Ctrl+Shift+F8"));
  EXPECT_EQ(count("Brantel: peds=0m, cars=0m, traffic cap=false"), 1);
}

}  // namespace
