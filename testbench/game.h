#pragma once
// The simulated game module: one region of the game's size in which the
// library finds the game's globals and functions at their offsets.
#include <cstdint>
#include <cstring>

namespace bench {

class GameModule {
 public:
  static constexpr std::uint32_t kSize = 0xAC00000;

  GameModule();
  ~GameModule();
  GameModule(const GameModule&) = delete;
  GameModule& operator=(const GameModule&) = delete;

  // The module's base address, as the host writes it into the LinkTable.
  std::uint64_t base() const { return reinterpret_cast<std::uint64_t>(region_); }

  template <class T>
  void write(std::uint32_t offset, T value) {
    std::memcpy(region_ + offset, &value, sizeof value);
  }
  template <class T>
  T read(std::uint32_t offset) const {
    T value;
    std::memcpy(&value, region_ + offset, sizeof value);
    return value;
  }

 private:
  unsigned char* region_ = nullptr;
};

// Memory of the simulated game: reserved and committed at once, zeroed,
// readable, writable and executable; untouched pages cost nothing.
void* allocate_game_memory(std::size_t size);
void free_game_memory(void* block, std::size_t size);

}  // namespace bench
