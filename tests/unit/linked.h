#pragma once
// A test whose library modules run on the bench host's services, and the
// conversions between the library's texts and the tests' strings.
#include <gtest/gtest.h>

#include <string>

#include "drelk-rt/base/link.h"
#include "drelk-rt/base/string_view.h"
#include "drelk-rt/system_functions.h"
#include "testbench/simulated_host.h"

class Linked : public ::testing::Test {
 protected:
  Linked() {
    host.fill(DRELK_LINK, nullptr);
    drelk::record_link();
    drelk_native_teb = &testbench::Host::thread_environment_block;
  }
  testbench::Host host;
};

// A library text as a string; a String converts to its view.
inline std::string str(drelk::StringView text) { return std::string(text.data(), text.size()); }
// A string's bytes as a library text; the string must outlive it.
inline drelk::StringView view(const std::string& text) { return {text.data(), text.size()}; }
