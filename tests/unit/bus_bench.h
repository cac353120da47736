#pragma once
// One host, one game and one process for a whole test program on the bus at
// its real fixed addresses: the library's statics (the link, the system's
// functions found once) are the program's.
#include "drelk-rt/base/link.h"
#include "drelk-rt/system_functions.h"
#include "testbench/bus_region.h"
#include "testbench/process.h"
#include "testbench/simulated_host.h"

struct BusBench {
  testbench::Process process;
  testbench::Host host;
  testbench::GameModule game;
  // The process's kernelbase offers `exports`; the game's import slots hold the bench's memory functions.
  explicit BusBench(testbench::KernelExports exports) {
    testbench::load_kernelbase(process, exports);
    drelk_native_peb = process.peb();
    host.fill(DRELK_LINK, nullptr);
    DRELK_LINK.game_base = game.base();
    DRELK_LINK.game_timestamp = drelk::kKnownGameTimestamp;
    drelk::record_link();
    testbench::bus::provide_memory_imports(game);
  }
};
