#pragma once
// A play session on the bench: the host, the game module and a fresh copy of
// the library, linked the way a host links it. Tests script it: advance time,
// press keys, run frames on chosen threads, read the log.
#include <memory>
#include <string>
#include <vector>

#include "testbench/library.h"
#include "testbench/log_messages.h"
#include "testbench/simulated_game.h"
#include "testbench/simulated_host.h"

namespace testbench {

class Session {
 public:
  explicit Session(const WorldShape& world = {});
  // A session on the library at `library_path`, such as a mod's own in its tests.
  explicit Session(const std::string& library_path, const WorldShape& world = {});
  ~Session();

  Host host;
  GameModule game;
  std::unique_ptr<LibraryCopy> library;

  // Fills the library's LinkTable and sets `ready`. `mod_slot` is the raw
  // field: the mod's index in the low 16 bits, the mod count in the high 16.
  void link(std::uint32_t mod_slot = 0, const std::string& config_text = "");
  // One frame: the game calls its hooked handler on the current thread, whose
  // id is `thread` (0: the OS thread's own id).
  void frame(std::uint32_t thread = kGameThread);
  // Frames every `step_ms` until `ms` have passed.
  void play(std::uint64_t ms, std::uint64_t step_ms = 16);
  void advance(std::uint64_t ms) { host.advance_ms(ms); }

  // Keys by virtual key, in the game's own key buffer.
  void key_down(std::uint8_t virtual_key);
  void key_up(std::uint8_t virtual_key);
  // Presses a combination such as {0x11, 0x10, 0x78} (Ctrl+Shift+F9) for one
  // frame, releases it in the next, and lets 60 ms pass.
  void tap(const std::vector<std::uint8_t>& virtual_keys);
  // The same by names joined with `+`, such as "Ctrl+Shift+F9" or "Down".
  void tap(const char* combination);
  // The virtual keys of such a combination.
  static std::vector<std::uint8_t> virtual_keys(const std::string& combination);
  // The virtual key of a key name (Ctrl, Shift, Alt, Enter, Escape, Up, Down,
  // PageUp, PageDown, F1 to F12, Numpad0 to Numpad9, A to Z, 0 to 9).
  static std::uint8_t virtual_key(const std::string& name);

  // The log's messages so far, without the "drelk: " prefix and time stamp.
  std::vector<std::string> log() const;
  // The messages logged since the last call of fresh_log().
  std::vector<std::string> fresh_log();
  // How often the hooked handler's own code ran.
  int handler_calls() const;

  static constexpr std::uint32_t kGameThread = 1000;
  static constexpr std::uint64_t kTapPauseMs = 60;

 private:
  FreshMessages fresh_;
};

}  // namespace testbench
