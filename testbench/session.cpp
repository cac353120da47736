/*
 * Ties a simulated host, a simulated game and one loaded copy of the library into a session that a
 * test steps by hand. link() fills the library's link table; after that advance() moves the host's
 * clock and frame() calls into the library. Keys go into the game's own key buffer, for a later
 * frame to find. The count of handler calls is shared by the whole process.
 */
#include "testbench/session.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace testbench {
namespace {

std::atomic<int> g_handler_calls{0};

DRELK_HOSTCALL void handler() { ++g_handler_calls; }

}  // namespace

Session::Session(const WorldShape& world) : Session(LibraryCopy::default_path(), world) {}

Session::Session(const std::string& library_path, const WorldShape& world)
    : game(world), library(std::make_unique<LibraryCopy>(library_path)) {
  // The counter outlives a session, so a new one starts it from zero.
  g_handler_calls = 0;
  host.set_time_ms(10'000);
}

// The library goes first, while the host and the game it was linked to still exist.
Session::~Session() { library.reset(); }

void Session::link(std::uint32_t mod_slot, const std::string& config_text) {
  drelk_link_table& table = library->link();
  host.fill(table, reinterpret_cast<void*>(&handler));
  game.link(table);
  table.mod_slot = mod_slot;
  std::memset(table.config_text, 0, sizeof table.config_text);
  // A text longer than the field is cut without notice, and one that fills it has no zero at its
  // end.
  std::memcpy(table.config_text, config_text.data(), std::min(config_text.size(), sizeof table.config_text));
}

void Session::frame(std::uint32_t thread) {
  Host::set_thread_id(thread);
  library->frame();
  Host::set_thread_id(0);
}

void Session::play(std::uint64_t ms, std::uint64_t step_ms) {
  // Runs whole steps, so the time is rounded up: play(100, 16) gives 7 frames and 112 ms.
  for (std::uint64_t passed = 0; passed < ms; passed += step_ms) {
    advance(step_ms);
    frame();
  }
}

void Session::key_down(std::uint8_t virtual_key) { game.set_game_key(virtual_key, true); }

void Session::key_up(std::uint8_t virtual_key) { game.set_game_key(virtual_key, false); }

void Session::tap(const std::vector<std::uint8_t>& virtual_keys) {
  for (std::uint8_t k : virtual_keys) key_down(k);
  advance(16);
  frame();
  for (std::uint8_t k : virtual_keys) key_up(k);
  advance(16);
  frame();
  advance(kTapPauseMs);  // longer than the bounce time, so that the same key can be tapped again
}

std::uint8_t Session::virtual_key(const std::string& name) {
  static const std::pair<const char*, std::uint8_t> kNamed[] = {
      {"Ctrl", 0x11},     {"Shift", 0x10}, {"Alt", 0x12},  {"Enter", 0x0D}, {"Escape", 0x1B},
      {"Up", 0x26},       {"Down", 0x28},  {"Left", 0x25}, {"Right", 0x27}, {"PageUp", 0x21},
      {"PageDown", 0x22}, {"Space", 0x20}, {"Tab", 0x09},
  };
  for (const auto& [known, key] : kNamed) {
    if (name == known) return key;
  }
  if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
    // F5 gives 0x70 + 5 - 1 = 0x74. A lone "F" is too short for this branch and is taken as a
    // letter below.
    return static_cast<std::uint8_t>(0x70 + std::stoi(name.substr(1)) - 1);
  }
  if (name.rfind("Numpad", 0) == 0 && name.size() == 7) return static_cast<std::uint8_t>(0x60 + name[6] - '0');
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  throw std::invalid_argument("no key named " + name);
}

std::vector<std::uint8_t> Session::virtual_keys(const std::string& combination) {
  std::vector<std::uint8_t> keys;
  std::size_t start = 0;
  // Runs once more when the text ends in a plus: "Ctrl+" yields an empty last name, on which
  // virtual_key() throws.
  while (start <= combination.size()) {
    std::size_t plus = combination.find('+', start);
    if (plus == std::string::npos) plus = combination.size();
    keys.push_back(virtual_key(combination.substr(start, plus - start)));
    start = plus + 1;
  }
  return keys;
}

void Session::tap(const char* combination) { tap(virtual_keys(combination)); }

std::vector<std::string> Session::log() const { return log_messages(host.debug_lines()); }

std::vector<std::string> Session::fresh_log() { return fresh_.take(log()); }

int Session::handler_calls() const { return g_handler_calls; }

}  // namespace testbench
