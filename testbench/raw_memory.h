#pragma once
// Plain values at any address of the process, aligned or not: how the bench
// and its tests read and write the game's objects field by field.
#include <cstdint>
#include <cstring>

namespace testbench {

// The T at address + offset.
template <class T>
T peek(std::uint64_t address, std::uint64_t offset = 0) {
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(address + offset), sizeof value);
  return value;
}

// Stores `value` at address + offset.
template <class T>
void poke(std::uint64_t address, std::uint64_t offset, T value) {
  std::memcpy(reinterpret_cast<void*>(address + offset), &value, sizeof value);
}

}  // namespace testbench
