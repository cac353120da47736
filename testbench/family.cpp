/*
 * Runs several library copies in one process against a single shared host and game. Loading a copy
 * has the host fill its link table, then sets the game's address, build stamp and mod position.
 * Frames run under the game's thread id, which is set back to 0 afterwards.
 */
#include "testbench/family.h"

#include <algorithm>
#include <cstring>

namespace testbench {
namespace {

DRELK_HOSTCALL void handler() {}

constexpr std::int64_t kFrequency = 10'000'000;

}  // namespace

Family::Family() {
  host.set_frequency(kFrequency);
  host.set_time_ms(now_ms_);
}

// The copies are unloaded first, while the host and game they are linked to still exist.
Family::~Family() { copies_.clear(); }

LibraryCopy& Family::load(std::uint16_t index, std::uint16_t count, const std::string& path) {
  copies_.push_back(std::make_unique<LibraryCopy>(path));
  LibraryCopy& copy = *copies_.back();
  drelk_link_table& table = copy.link();
  host.fill(table, reinterpret_cast<void*>(&handler));
  table.game_base = game.base();
  table.game_timestamp = DRELK_GAME_TIMESTAMP;
  // The count sits in the upper 16 bits and the index in the lower, so index 1 of 3 gives
  // 0x00030001.
  table.mod_slot = std::uint32_t{count} << 16 | index;
  std::memset(table.config_text, 0, sizeof table.config_text);
  return copy;
}

void Family::drop(LibraryCopy& copy) {
  std::erase_if(copies_, [&](const std::unique_ptr<LibraryCopy>& held) { return held.get() == &copy; });
}

void Family::frame(LibraryCopy& copy) {
  Host::set_thread_id(kGameThread);
  copy.frame();
  Host::set_thread_id(0);
}

std::vector<std::string> Family::log() const { return log_messages(host.debug_lines()); }

std::vector<std::string> Family::fresh_log() { return fresh_.take(log()); }

}  // namespace testbench
