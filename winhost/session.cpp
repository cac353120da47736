// Two mods of the family in one process under wine, as a host runs them: the
// real loader and its module list, real files in the game's folder, the real
// fixed-address bus region made with VirtualAlloc, a call from the host
// through the bus into the second mod's command, hotkeys, and a hot reload of
// the first mod. Run from a folder of its own: session BRANTEL_DLL ECHO_DLL.
#include <cstring>
#include <string>
#include <vector>

#include "include/drelk/bus.h"
#include "winhost/game_process.h"

namespace {

using namespace winhost;

Checks check;
int g_handler_calls = 0;

void handler() { ++g_handler_calls; }

bool has_line(const std::string& log, const std::string& message) {
  return log.find("] " + message + "\r\n") != std::string::npos;
}

// The region at its first address, where the first mod to start makes it.
const drelk_bus_slot& slot_at(int slot) {
  return reinterpret_cast<const drelk_bus_region*>(DRELK_BUS_ADDRESS)->slots[slot];
}

std::string slot_name(int slot) {
  return std::string(slot_at(slot).name, strnlen(slot_at(slot).name, DRELK_BUS_NAME_SIZE));
}
std::uint32_t slot_generation(int slot) { return slot_at(slot).generation; }

using Entry = drelk_command_entry_fn;

Entry slot_entry(int slot) { return reinterpret_cast<Entry>(slot_at(slot).entry); }

// Called on the thread that runs the frames, as drelk/bus.h asks of a host.
int call(Entry entry, const std::string& name, const std::string& arguments, std::string& answer) {
  unsigned char buffer[256];
  std::size_t length = 0;
  int result =
      entry(0, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
            reinterpret_cast<const unsigned char*>(arguments.data()), arguments.size(), buffer, sizeof buffer, &length);
  answer.assign(reinterpret_cast<char*>(buffer), length);
  return result;
}

std::string text_value(const std::string& text) {
  std::string bytes(1, '\x04');
  bytes += static_cast<char>(text.size() & 0xFF);
  bytes += static_cast<char>(text.size() >> 8);
  return bytes + text;
}

void frames(Mod& first, int count) {
  for (int i = 0; i < count; ++i) first.hook();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::printf("usage: session BRANTEL_DLL ECHO_DLL\n");
    return 2;
  }
  LoadLibraryW(L"user32.dll");  // as a game with a window has it
  CreateDirectoryW(L"mods", nullptr);

  testbench::GameModule game;
  winhost::provide_memory_imports(game);
  game.set_notice_facility(true);
  game.spawn_player();

  // The host chains the two hooks: the game's handler runs after both.
  Mod brantel, echo;
  bool loaded = load(echo, argv[2], game, (2u << 16) | 1, reinterpret_cast<void*>(&handler)) &&
                load(brantel, argv[1], game, (2u << 16) | 0, reinterpret_cast<void*>(echo.hook));
  check(loaded, "both DLLs load and export their entry points");
  if (!loaded) return check.finish();

  frames(brantel, 3);  // start-up of both, then ticks
  std::string brantel_log = read_file(L"mods\\drelk_brantel.log");
  std::string echo_log = read_file(L"mods\\drelk_echo.log");
  check(has_line(brantel_log, "DRelk 0.2.21 running drelk_brantel 1.0.0 (mod 1 of 2); game timestamp 0x6af783d4"),
        "the first mod's log file holds its banner");
  check(has_line(echo_log, "DRelk 0.2.21 running drelk_echo 0.1.0 (mod 2 of 2); game timestamp 0x6af783d4"),
        "the second mod's log file holds its banner");
  check(has_line(brantel_log, "bus: at 0x44524c000000, mod slot 0 (generation 1), 0 export(s); 0 other mod(s) running"),
        "the first mod to start creates the bus region and takes slot 0");
  check(has_line(echo_log, "bus: at 0x44524c000000, mod slot 1 (generation 1), 1 export(s); 1 other mod(s) running"),
        "the second mod joins the region and sees the other mod");
  check(slot_name(0) == "drelk_brantel" && slot_name(1) == "drelk_echo", "the bus directory names both mods");
  check(g_handler_calls == 3, "the game's handler ran once per frame");

  std::string answer;
  check(call(slot_entry(1), "echo", text_value("hallo"), answer) == 0 && answer == text_value("hallo"),
        "a call through the bus reaches the second mod's command and answers its arguments");
  check(call(slot_entry(1), "echo", "", answer) == -3 && answer == "invalid argument: echo wants at least one value",
        "the command's error comes back as its text");
  check(call(slot_entry(0), "echo", text_value("x"), answer) == -1, "the first mod has no such command");
  check(call(slot_entry(1), "echo", std::string(1, '\x03'), answer) == -6, "malformed arguments are refused");

  for (std::uint8_t k : {0x11, 0x10, 0x77}) game.set_game_key(k, true);  // Ctrl+Shift+F8
  frames(brantel, 2);
  for (std::uint8_t k : {0x11, 0x10, 0x77}) game.set_game_key(k, false);
  frames(brantel, 2);
  brantel_log = read_file(L"mods\\drelk_brantel.log");
  check(has_line(brantel_log, "Brantel: peds=0m, cars=0m, traffic cap=false") &&
            game.notices() == std::vector<std::string>{"Brantel aus: normale Bevoelkerung"},
        "the hotkey from the game's key buffer runs restore_defaults");

  // Hot reload of the first mod: stop it, unload it, load a fresh copy.
  check(brantel.unload() == 0, "drelk_unload stops the first mod");
  brantel_log = read_file(L"mods\\drelk_brantel.log");
  check(has_line(brantel_log, "unloading: a hot-reload host stops this copy of the mod") &&
            has_line(brantel_log, "unloaded"),
        "unload logs its lines");
  FreeLibrary(brantel.dll);
  CopyFileW(argv[1], L"drelk_brantel_reloaded.dll", FALSE);
  loaded = load(brantel, L"drelk_brantel_reloaded.dll", game, (2u << 16) | 0, reinterpret_cast<void*>(echo.hook));
  check(loaded, "a fresh copy loads");
  if (!loaded) return check.finish();
  frames(brantel, 2);
  brantel_log = read_file(L"mods\\drelk_brantel.log");
  check(has_line(brantel_log, "bus: at 0x44524c000000, mod slot 0 (generation 2), 0 export(s); 1 other mod(s) running"),
        "the reloaded mod takes its slot again with generation 2");
  check(slot_generation(0) == 2 && slot_generation(1) == 1, "the directory shows the new generation");
  check(call(slot_entry(1), "echo", text_value("again"), answer) == 0 && answer == text_value("again"),
        "the second mod still answers after the reload");

  check(brantel.unload() == 0 && echo.unload() == 0, "both mods stop");
  check(call(slot_entry(1), "echo", text_value("late"), answer) == -4, "a stopped mod answers -4");
  return check.finish();
}
