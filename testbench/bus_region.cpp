#include "testbench/bus_region.h"

#include <stdexcept>

#include "drelk-rt/game_layout.h"
#include "testbench/process.h"

namespace testbench::bus {

std::string padded(const std::string& text, std::size_t size) {
  std::string out = text.substr(0, size);
  out.resize(size, '\0');
  return out;
}

std::string Region::magic() const { return text_at(0, 8); }

std::string Region::text_at(std::size_t offset, std::size_t size) const {
  return std::string(reinterpret_cast<const char*>(base_ + offset), size);
}

void Region::put_text(std::size_t offset, std::size_t size, const std::string& text) {
  std::string field = padded(text, size);
  std::memcpy(base_ + offset, field.data(), size);
}

Slot Region::slot(int index) const {
  std::size_t at = slot_offset(index);
  return {text_at(at, 48), get<std::uint32_t>(at + 48), get<std::uint64_t>(at + 56), get<std::uint64_t>(at + 64),
          text_at(at + 72, 16)};
}

void Region::write_slot(int index, const std::string& name, std::uint32_t generation, std::uint64_t heartbeat,
                        std::uint64_t entry, const std::string& version) {
  std::size_t at = slot_offset(index);
  put_text(at, 48, name);
  put<std::uint32_t>(at + 48, generation);
  put<std::uint64_t>(at + 56, heartbeat);
  put<std::uint64_t>(at + 64, entry);
  put_text(at + 72, 16, version);
}

Record Region::record(int index) const {
  std::size_t at = record_offset(index);
  return {get<std::uint16_t>(at), get<std::uint8_t>(at + 2), text_at(at + 8, 48), text_at(at + 56, 120)};
}

void Region::write_record(int index, std::uint16_t owner, const std::string& name, const std::string& text,
                          std::uint8_t flag) {
  std::size_t at = record_offset(index);
  put<std::uint16_t>(at, owner);
  put<std::uint8_t>(at + 2, flag);
  put_text(at + 8, 48, name);
  put_text(at + 56, 120, text);
}

std::vector<Record> Region::records_of(std::uint16_t owner) const {
  std::vector<Record> held;
  for (int j = 0; j < kRecords; ++j) {
    if (get<std::uint16_t>(record_offset(j)) == owner) held.push_back(record(j));
  }
  return held;
}

std::vector<std::string> Region::foreign_changes(const std::string& before, int own_slot) const {
  if (before.size() != kSize) return {"the snapshot is not a whole region"};
  auto differs = [&](std::size_t offset, std::size_t size) {
    return std::memcmp(before.data() + offset, base_ + offset, size) != 0;
  };
  std::vector<std::string> changes;
  if (differs(0, 64)) changes.push_back("header");
  for (int i = 0; i < kSlots; ++i) {
    if (i != own_slot && differs(slot_offset(i), 88)) changes.push_back("slot " + std::to_string(i));
  }
  const auto own = static_cast<std::uint16_t>(own_slot + 1);
  for (int j = 0; j < kRecords; ++j) {
    const std::size_t at = record_offset(j);
    std::uint16_t owner_before;
    std::memcpy(&owner_before, before.data() + at, sizeof owner_before);
    const std::uint16_t owner_after = get<std::uint16_t>(at);
    bool allowed = owner_after == own    ? owner_before == 0 || owner_before == own
                   : owner_before == own ? owner_after == 0 && !differs(at + 2, 174)
                                         : !differs(at, 176);
    if (!allowed) changes.push_back("record " + std::to_string(j));
  }
  if (differs(kReservedOffset, kReservedSize)) changes.push_back("reserved area");
  const std::size_t unused = kReservedOffset + kReservedSize;
  if (differs(unused, kSize - unused)) changes.push_back("unused area");
  return changes;
}

#if !defined(_WIN32)
void release_regions() {
  for (std::uint64_t candidate : kCandidates) release_memory(candidate);
}

Region make_region(std::uint64_t address, const std::string& magic, std::uint32_t version, std::uint32_t ready) {
  if (map_memory(address, kSize, memory::kReadWrite) == nullptr) throw std::runtime_error("address taken");
  Region region(address);
  region.put_text(0, 8, magic);
  region.put<std::uint32_t>(8, version);
  region.put<std::uint32_t>(12, static_cast<std::uint32_t>(kSize));
  region.put<std::uint64_t>(32, 1);
  region.put<std::uint32_t>(24, ready);
  return region;
}
#endif

void provide_memory_imports(GameModule& game, MemoryImports imports) {
#if !defined(_WIN32)
  auto address = [](bool present, auto* function) {
    return present ? reinterpret_cast<std::uint64_t>(function) : std::uint64_t{0};
  };
  namespace slots = drelk::layout::import_slots;
  game.write<std::uint64_t>(slots::kVirtualAlloc, address(imports.virtual_alloc, &virtual_alloc));
  game.write<std::uint64_t>(slots::kVirtualQueryEx, address(imports.virtual_query_ex, &virtual_query_ex));
  game.write<std::uint64_t>(slots::kGetCurrentProcess, address(imports.get_current_process, &get_current_process));
#else
  (void)game;
  (void)imports;
#endif
}

}  // namespace testbench::bus
