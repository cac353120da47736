// Loads drelk_brantel.dll like a host: real Win32 services in the cells, the
// hook called as the game's handler. Prints one line per check and
// "N passed, N failed" at the end; exits non-zero on any failure.
#include "testbench/simulated_game.h"
#include "winhost/services.h"

namespace {

using namespace winhost;

Checks check;

double handler(long long a, double b, long long c, double d, long long e) {
  return static_cast<double>(a) * 3 + b * 5 + static_cast<double>(c) + d * 7 + static_cast<double>(e) * 11;
}

std::string g_debug_text;
void record_debug_output(const char* text) { g_debug_text += text; }

struct Copy {
  drelk_link_table* link;
  double (*hook)(long long, double, long long, double, long long);
  int (*queue)(const char*, size_t);
  int (*unload)();
};

// A fresh copy of the DLL (a copy of the file under another name `tag`),
// linked with real services but for the debug output, which is recorded.
bool load_copy(const wchar_t* dll_path, const wchar_t* tag, Cells& cells, Copy& copy) {
  wchar_t folder[MAX_PATH], copy_path[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::swprintf(copy_path, MAX_PATH, L"%lsdrelk_%ls.dll", folder, tag);
  HMODULE dll = CopyFileW(dll_path, copy_path, FALSE) ? LoadLibraryW(copy_path) : nullptr;
  check(dll != nullptr, "a further copy of the DLL loads");
  if (dll == nullptr) return false;
  copy.link = exported<drelk_link_table*>(dll, "DRELK_LINK");
  copy.hook = exported<double (*)(long long, double, long long, double, long long)>(dll, "drelk_input_hook");
  copy.queue = exported<int (*)(const char*, size_t)>(dll, "drelk_queue_action");
  copy.unload = exported<int (*)()>(dll, "drelk_unload");
  fill_link(*copy.link, cells, reinterpret_cast<void*>(&handler));
  copy.link->debug_output = cells.add<drelk_debug_output_fn>(reinterpret_cast<void*>(&record_debug_output));
  g_debug_text.clear();
  return true;
}

// A copy linked to a game module that is not at `game_base`: the mod must say
// so, stay out of the game and keep passing the hooked calls on.
void check_a_game_that_is_not_there(const wchar_t* dll_path, unsigned long long game_base, const char* said) {
  static Cells cells[2];
  wchar_t tag[32];
  std::swprintf(tag, 32, L"nogame_%llx", game_base);
  Copy copy;
  if (!load_copy(dll_path, tag, cells[game_base == 0 ? 0 : 1], copy)) return;
  copy.link->game_base = game_base;
  copy.link->game_timestamp = testbench::kGameTimestamp;
  bool passed_on =
      copy.hook(1, 2, 3, 4, 5) == handler(1, 2, 3, 4, 5) && copy.hook(6, 7, 8, 9, 10) == handler(6, 7, 8, 9, 10);
  std::size_t line = g_debug_text.find("game: ");
  std::printf("  said: %s", line == std::string::npos ? "nothing\n" : g_debug_text.c_str() + line);
  check(passed_on && g_debug_text.find(said) != std::string::npos && copy.queue("menu", 4) == -2 && copy.unload() == 1,
        "a game module that is not there: one line says so, the mod stays stopped, the hook passes calls on");
}

// A copy linked as the first of two mods, beside an executable with no `mods`
// folder: the log can't be made, and one line says which file and the code
// the real CreateFileW left in the thread's block.
void check_a_log_that_can_not_be_made(const wchar_t* dll_path) {
  wchar_t mods[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, mods, MAX_PATH);
  while (length > 0 && mods[length - 1] != L'\\') --length;
  std::swprintf(mods + length, MAX_PATH - length, L"mods");
  check(GetFileAttributesW(mods) == INVALID_FILE_ATTRIBUTES, "the smoke program's folder has no mods folder");
  static Cells cells;
  Copy copy;
  if (!load_copy(dll_path, L"two_mods", cells, copy)) return;
  copy.link->mod_slot = 2u << 16;
  copy.hook(1, 2, 3, 4, 5);
  const char* said =
      "drelk: log: could not create mods\\drelk_brantel.log (error 3); the log goes to the debug "
      "output only\r\n";
  std::size_t line = g_debug_text.find("drelk: log: ");
  std::printf("  said: %s", line == std::string::npos ? "nothing\n" : g_debug_text.c_str() + line);
  check(g_debug_text.find(said) != std::string::npos && copy.unload() == 1,
        "a log file that can't be made: one line names it with the system's error code");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: smoke PATH-TO-DLL\n");
    return 2;
  }
  HMODULE dll = LoadLibraryW(argv[1]);
  if (dll == nullptr) {
    std::printf("FAILED: LoadLibraryW (error %lu)\n", GetLastError());
    return 1;
  }
  auto* link = exported<drelk_link_table*>(dll, "DRELK_LINK");
  auto hook = exported<double (*)(long long, double, long long, double, long long)>(dll, "drelk_input_hook");
  auto queue = exported<int (*)(const char*, size_t)>(dll, "drelk_queue_action");
  auto unload = exported<int (*)()>(dll, "drelk_unload");
  check(link && hook && queue && unload, "the DLL exports its LinkTable and entry points");
  if (!(link && hook && queue && unload)) return 1;

  check(std::memcmp(link->magic, "DRLKLNK1", 8) == 0 && link->version == 2,
        "the image carries the magic and version 2");
  check(queue("menu", 4) == -3, "drelk_queue_action before linking returns -3");
  check(queue("\xC3\x28", 2) == -4, "drelk_queue_action with invalid UTF-8 returns -4");
  check(unload() == 1, "drelk_unload before linking returns 1");

  Cells cells;
  testbench::GameModule game;
  game.link(*link);
  fill_link(*link, cells, reinterpret_cast<void*>(&handler));
  bool all_equal = true;
  for (int round = 0; round < 5; ++round) {
    double through = hook(-3 - round, 0.5 + round, 1LL << 41, -2.25, 0x1020304050607080LL + round);
    all_equal =
        all_equal && through == handler(-3 - round, 0.5 + round, 1LL << 41, -2.25, 0x1020304050607080LL + round);
  }
  check(all_equal, "the hook passes integer, floating-point and stack arguments and the result on every call");
  check(queue("no_such_action", 14) == -1, "drelk_queue_action for an unknown name returns -1 once running");
  check(unload() == 0, "drelk_unload stops a running mod");
  check(unload() == 1, "a second drelk_unload returns 1");
  check(queue("no_such_action", 14) == -2, "drelk_queue_action after unload returns -2");

  check_a_game_that_is_not_there(argv[1], 0, "game: no game module at 0x0");
  check_a_game_that_is_not_there(argv[1], 0x5A0000000000ull, "game: the game's memory at 0x5a0000000000 is not there");
  check_a_log_that_can_not_be_made(argv[1]);

  return check.finish();
}
