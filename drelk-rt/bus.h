#pragma once
// The bus: one memory region at a fixed address shared by every mod of the
// family in the process.
#include "base/string.h"

namespace drelk {

// This mod's connection to the region, decided once at start-up.
struct BusConnection {
  bool attached = false;
  u32 slot = 0;
  u64 region = 0;
};

// One value of a cross-mod argument or answer list. Tags 1, 2 and 5 carry
// numbers whose meaning the codec does not know: their bytes pass unchanged.
struct Value {
  enum class Tag : u8 { Number = 1, OtherNumber = 2, Bool = 3, Text = 4, Triple = 5 };
  Tag tag = Tag::Bool;
  u64 number = 0;
  bool flag = false;
  String text;
  u32 triple[3] = {0, 0, 0};
};

}  // namespace drelk
