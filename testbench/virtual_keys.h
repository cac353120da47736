#pragma once
// Sets of virtual keys as a tick asks the system for them, written out by hand
// to check the library's own sets against, and for the wine benchmark of key
// reads.
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace testbench {

using Keys = std::vector<int>;

inline Keys key_range(int first, int last) {
  Keys keys;
  for (int key = first; key <= last; ++key) keys.push_back(key);
  return keys;
}

// The parts together, in ascending order.
inline Keys joined_keys(std::initializer_list<Keys> parts) {
  Keys keys;
  for (const Keys& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Shift, Ctrl and Alt with their left and right keys.
inline const Keys kModifierKeys = joined_keys({key_range(0x10, 0x12), key_range(0xA0, 0xA5)});

// The virtual keys of the 86 key codes, with the left and right modifier keys.
inline const Keys kEveryKeyCodesKeys = joined_keys({{0x08, 0x09, 0x0D},
                                                    key_range(0x10, 0x14),
                                                    {0x1B},
                                                    key_range(0x20, 0x28),
                                                    {0x2D, 0x2E},
                                                    key_range(0x30, 0x39),
                                                    key_range(0x41, 0x5A),
                                                    key_range(0x60, 0x6B),
                                                    key_range(0x6D, 0x7B),
                                                    {0xBC, 0xBD, 0xBE},
                                                    key_range(0xA0, 0xA5)});

}  // namespace testbench
