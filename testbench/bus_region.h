#pragma once
// The bus region as the other mods of the family see it: its header, mod
// slots and export records in the layout of include/drelk/bus.h, for tests
// that read what a library wrote there or play another mod that wrote there
// first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "include/drelk/bus.h"
#include "testbench/simulated_game.h"

namespace testbench::bus {

#ifdef DRELK_BUS_CANDIDATES
inline constexpr std::uint64_t kCandidates[DRELK_BUS_ADDRESSES] = {DRELK_BUS_CANDIDATES};
#else
inline constexpr std::uint64_t kCandidates[DRELK_BUS_ADDRESSES] = {
    DRELK_BUS_ADDRESS, DRELK_BUS_ADDRESS + DRELK_BUS_ADDRESS_STEP, DRELK_BUS_ADDRESS + 2 * DRELK_BUS_ADDRESS_STEP,
    DRELK_BUS_ADDRESS + 3 * DRELK_BUS_ADDRESS_STEP};
#endif
inline constexpr std::size_t kSize = DRELK_BUS_SIZE;
inline constexpr int kSlots = DRELK_BUS_SLOTS;
inline constexpr int kRecords = DRELK_BUS_EXPORT_RECORDS;
inline constexpr std::size_t kReservedOffset = offsetof(drelk_bus_region, reserved);
inline constexpr std::size_t kReservedSize = DRELK_BUS_RESERVED_SIZE;

// A mod slot; the text fields are the raw zero-padded bytes.
struct Slot {
  std::string name;  // DRELK_BUS_NAME_SIZE bytes
  std::uint32_t generation = 0;
  std::uint64_t heartbeat = 0;
  std::uint64_t entry = 0;
  std::string version;  // DRELK_BUS_VERSION_TEXT_SIZE bytes
  bool operator==(const Slot&) const = default;
};

// An export record; the text fields are the raw zero-padded bytes.
struct Record {
  std::uint16_t owner = 0;
  std::uint8_t flag = 0;
  std::string name;  // DRELK_BUS_NAME_SIZE bytes
  std::string text;  // DRELK_BUS_EXPORT_TEXT_SIZE bytes
  bool operator==(const Record&) const = default;
};

// `text` zero-padded to `size` bytes.
std::string padded(const std::string& text, std::size_t size);

class Region {
 public:
  explicit Region(std::uint64_t address) : base_(reinterpret_cast<unsigned char*>(address)) {}
  std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(base_); }
  unsigned char* bytes() const { return base_; }
  // The region as include/drelk/bus.h lays it out.
  drelk_bus_region* layout() const { return reinterpret_cast<drelk_bus_region*>(base_); }

  std::string magic() const;
  std::uint32_t version() const { return header().version; }
  std::uint32_t size() const { return header().size; }
  std::uint64_t lock_word() const { return header().lock; }
  std::uint32_t ready() const { return header().ready; }
  std::uint64_t counter() const { return header().counter; }

  Slot slot(int index) const;
  // A slot as another mod writes it (`name` and `version` padded here).
  void write_slot(int index, const std::string& name, std::uint32_t generation, std::uint64_t heartbeat,
                  std::uint64_t entry = 0, const std::string& version = "");
  void set_heartbeat(int index, std::uint64_t heartbeat) { layout()->slots[index].heartbeat = heartbeat; }

  Record record(int index) const;
  void write_record(int index, std::uint16_t owner, const std::string& name = "", const std::string& text = "",
                    std::uint8_t flag = 0);

  // The records `owner` holds, in record order.
  std::vector<Record> records_of(std::uint16_t owner) const;

  // Every byte of the region, to compare with later.
  std::string snapshot() const { return text_at(0, kSize); }
  bool same_as(const std::string& snapshot) const {
    return snapshot.size() == kSize && std::memcmp(snapshot.data(), base_, kSize) == 0;
  }
  // The places where the region differs from `before` other than slot
  // `own_slot` and the records its owner (own_slot + 1) holds now or held
  // before (a record that owner gave up may differ in its owner field alone):
  // "header", "slot 3", "record 17", "reserved area", "unused area".
  std::vector<std::string> foreign_changes(const std::string& before, int own_slot) const;

  // Raw access at a byte offset; text fields are zero-padded to `size`.
  void put_text(std::size_t offset, std::size_t size, const std::string& text);
  template <class T>
  T get(std::size_t offset) const {
    T value;
    std::memcpy(&value, base_ + offset, sizeof value);
    return value;
  }
  template <class T>
  void put(std::size_t offset, T value) {
    std::memcpy(base_ + offset, &value, sizeof value);
  }

 private:
  const drelk_bus_header& header() const { return layout()->header; }
  static std::size_t slot_offset(int index) {
    return offsetof(drelk_bus_region, slots) + sizeof(drelk_bus_slot) * static_cast<std::size_t>(index);
  }
  static std::size_t record_offset(int index) {
    return offsetof(drelk_bus_region, exports) + sizeof(drelk_bus_export) * static_cast<std::size_t>(index);
  }
  std::string text_at(std::size_t offset, std::size_t size) const;
  unsigned char* base_;
};

#if !defined(_WIN32)
// Frees whatever the bench mapped at the four candidates, so that the next
// attach in this process starts from an empty address space there.
void release_regions();

// A region at `address` made the way a creator makes it, with the header's
// fields as given (a creator still at work has magic 0 or ready 0).
Region make_region(std::uint64_t address, const std::string& magic = "DRLKBUS1", std::uint32_t version = 1,
                   std::uint32_t ready = 1);
#endif

// Which of the memory functions the game's import slots hold.
struct MemoryImports {
  bool virtual_alloc = true;
  bool virtual_query_ex = true;
  bool get_current_process = true;
};

// Writes the bench's memory functions into the game's import slots of the
// known build (a slot left out is null).
void provide_memory_imports(GameModule& game, MemoryImports imports = {});

}  // namespace testbench::bus
