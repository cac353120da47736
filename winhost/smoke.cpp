// Loads drelk_brantel.dll like a host: real Win32 services in the cells, the
// hook called as the game's handler. Prints one line per check and
// "N passed, N failed" at the end; exits non-zero on any failure.
#include "services.h"
#include "testbench/game.h"

namespace {

using namespace winhost;

Checks check;

double handler(long long a, double b, long long c, double d, long long e) {
  return static_cast<double>(a) * 3 + b * 5 + static_cast<double>(c) + d * 7 + static_cast<double>(e) * 11;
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
  auto* link = exported<drelk::LinkTable*>(dll, "DRELK_LINK");
  auto hook = exported<double (*)(long long, double, long long, double, long long)>(dll, "drelk_input_hook");
  auto queue = exported<int (*)(const char*, size_t)>(dll, "drelk_queue_action");
  auto unload = exported<int (*)()>(dll, "drelk_unload");
  check(link && hook && queue && unload, "the DLL exports its LinkTable and entry points");
  if (!(link && hook && queue && unload)) return 1;

  check(std::memcmp(link->magic, "DRLKLNK1", 8) == 0 && link->version == 2, "the image carries the magic and version 2");
  check(queue("menu", 4) == -3, "drelk_queue_action before linking returns -3");
  check(queue("\xC3\x28", 2) == -4, "drelk_queue_action with invalid UTF-8 returns -4");
  check(unload() == 1, "drelk_unload before linking returns 1");

  Cells cells;
  bench::GameModule game;
  game.link(*link);
  fill_link(*link, cells, reinterpret_cast<void*>(&handler));
  bool all_equal = true;
  for (int round = 0; round < 5; ++round) {
    double through = hook(-3 - round, 0.5 + round, 1LL << 41, -2.25, 0x1020304050607080LL + round);
    all_equal = all_equal && through == handler(-3 - round, 0.5 + round, 1LL << 41, -2.25, 0x1020304050607080LL + round);
  }
  check(all_equal, "the hook passes integer, floating-point and stack arguments and the result on every call");
  check(queue("no_such_action", 14) == -1, "drelk_queue_action for an unknown name returns -1 once running");
  check(unload() == 0, "drelk_unload stops a running mod");
  check(unload() == 1, "a second drelk_unload returns 1");
  check(queue("no_such_action", 14) == -2, "drelk_queue_action after unload returns -2");

  return check.finish();
}
