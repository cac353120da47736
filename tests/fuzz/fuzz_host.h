#pragma once
// The bench host whose services the library's modules use in a fuzz target:
// made once per process, linked before the first input.
#include "drelk-rt/base/link.h"
#include "testbench/simulated_host.h"

inline testbench::Host& fuzz_host() {
  static testbench::Host instance;
  static bool linked = [] {
    instance.fill(DRELK_LINK, nullptr);
    drelk::record_link();
    return true;
  }();
  (void)linked;
  return instance;
}
