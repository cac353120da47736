#pragma once
// A test whose library modules run on the bench host's services.
#include <gtest/gtest.h>

#include "drelk-rt/base/link.h"
#include "host.h"

class Linked : public ::testing::Test {
 protected:
  Linked() {
    host.fill(DRELK_LINK, nullptr);
    drelk::record_link();
  }
  bench::Host host;
};
