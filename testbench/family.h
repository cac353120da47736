#pragma once
// Several mods of the family in one process: one host and one game serve every
// library copy, as a host that runs several mods (or hot-reloads one) does.
// Each copy is a fresh load of the library under a new file name.
#include <memory>
#include <string>
#include <vector>

#include "testbench/library.h"
#include "testbench/log_messages.h"
#include "testbench/non_copyable.h"
#include "testbench/simulated_game.h"
#include "testbench/simulated_host.h"

namespace testbench {

class Family : NonCopyable {
 public:
  Family();
  ~Family();

  Host host;
  GameModule game;

  // Loads a fresh copy of the library at `path` and links it as mod `index` of `count`.
  LibraryCopy& load(std::uint16_t index = 0, std::uint16_t count = 1,
                    const std::string& path = LibraryCopy::default_path());
  // Unloads the copy from the process (after drelk_unload, as a host does).
  void drop(LibraryCopy& copy);
  // One frame of the game into `copy`'s hook on the game's thread.
  void frame(LibraryCopy& copy);
  // The host's clock, moved by the test alone (the library's sleeps move it too).
  void advance(std::uint64_t ms) {
    host.advance_ms(ms);
    now_ms_ += ms;
  }
  std::uint64_t now_ms() const { return now_ms_; }

  // Every copy's log messages so far (one host's debug output), without the
  // "drelk: " prefix and time stamp; fresh_log() only those since its last call.
  std::vector<std::string> log() const;
  std::vector<std::string> fresh_log();

  static constexpr std::uint32_t kGameThread = 1000;

 private:
  std::vector<std::unique_ptr<LibraryCopy>> copies_;
  FreshMessages fresh_;
  std::uint64_t now_ms_ = 10'000;
};

}  // namespace testbench
