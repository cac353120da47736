/*
 * Lays a struct over a raw address and reads or writes its header, slots and export records in
 * place. A Region holds only that address, so copying one copies no memory and destroying one
 * frees nothing. Text goes out cut or zero-filled to its field's full size and comes back at that
 * size, zeros included, so compare it with a padded string. A test takes a snapshot, lets a
 * library run, then asks foreign_changes which parts changed outside that library's own slot and
 * records. The map and release helpers exist only off Windows.
 */
#include "testbench/bus_region.h"

#include <stdexcept>

#include "drelk-rt/game_layout.h"
#include "testbench/process.h"

namespace testbench::bus {

// Longer text is cut and shorter text is filled, so "abc" at size 5 becomes those letters and two
// zero bytes. Text that fills the size has no terminator.
std::string padded(const std::string& text, std::size_t size) {
  std::string out = text.substr(0, size);
  out.resize(size, '\0');
  return out;
}

std::string Region::magic() const {
  return text_at(offsetof(drelk_bus_header, magic), sizeof(drelk_bus_header::magic));
}

// The length is passed explicitly so that zero bytes inside the range are kept; snapshot depends
// on that to copy the whole region.
std::string Region::text_at(std::size_t offset, std::size_t size) const {
  return std::string(reinterpret_cast<const char*>(base_ + offset), size);
}

void Region::put_text(std::size_t offset, std::size_t size, const std::string& text) {
  std::string field = padded(text, size);
  std::memcpy(base_ + offset, field.data(), size);
}

// A field's raw bytes, the zero padding included.
template <std::size_t kSize>
std::string field(const char (&text)[kSize]) {
  return std::string(text, kSize);
}

Slot Region::slot(int index) const {
  const drelk_bus_slot& s = layout()->slots[index];
  return {field(s.name), s.generation, s.heartbeat, s.entry, field(s.version)};
}

void Region::write_slot(int index, const std::string& name, std::uint32_t generation, std::uint64_t heartbeat,
                        std::uint64_t entry, const std::string& version) {
  drelk_bus_slot& s = layout()->slots[index];
  // put_text counts from the region's start, so the slot's own offset is added to the field's
  // offset within the slot.
  put_text(slot_offset(index) + offsetof(drelk_bus_slot, name), sizeof s.name, name);
  s.generation = generation;
  s.heartbeat = heartbeat;
  s.entry = entry;
  put_text(slot_offset(index) + offsetof(drelk_bus_slot, version), sizeof s.version, version);
}

Record Region::record(int index) const {
  const drelk_bus_export& r = layout()->exports[index];
  return {r.owner, r.flag, field(r.name), field(r.text)};
}

void Region::write_record(int index, std::uint16_t owner, const std::string& name, const std::string& text,
                          std::uint8_t flag) {
  drelk_bus_export& r = layout()->exports[index];
  r.owner = owner;
  r.flag = flag;
  put_text(record_offset(index) + offsetof(drelk_bus_export, name), sizeof r.name, name);
  put_text(record_offset(index) + offsetof(drelk_bus_export, text), sizeof r.text, text);
}

// Only the owner field is compared, so asking for owner 0 returns the records nobody holds.
std::vector<Record> Region::records_of(std::uint16_t owner) const {
  std::vector<Record> held;
  for (int j = 0; j < kRecords; ++j) {
    if (layout()->exports[j].owner == owner) held.push_back(record(j));
  }
  return held;
}

std::vector<std::string> Region::foreign_changes(const std::string& before, int own_slot) const {
  // The comparisons below read up to kSize bytes of the snapshot, so a shorter one has to be
  // turned away first.
  if (before.size() != kSize) return {"the snapshot is not a whole region"};
  auto differs = [&](std::size_t offset, std::size_t size) {
    return std::memcmp(before.data() + offset, base_ + offset, size) != 0;
  };
  std::vector<std::string> changes;
  if (differs(0, sizeof(drelk_bus_header))) changes.push_back("header");
  for (int i = 0; i < kSlots; ++i) {
    if (i != own_slot && differs(slot_offset(i), sizeof(drelk_bus_slot)))
      changes.push_back("slot " + std::to_string(i));
  }
  // Owner numbers are the slot index plus one, which leaves 0 for a record without an owner: slot
  // 3 holds the records marked 4.
  const auto own = static_cast<std::uint16_t>(own_slot + 1);
  constexpr std::size_t kOwner = offsetof(drelk_bus_export, owner), kAfterOwner = kOwner + sizeof(std::uint16_t);
  for (int j = 0; j < kRecords; ++j) {
    const std::size_t at = record_offset(j);
    std::uint16_t owner_before;
    // The snapshot is a plain byte string with no alignment promise for its records, so the old
    // owner is copied out instead of read through a pointer.
    std::memcpy(&owner_before, before.data() + at + kOwner, sizeof owner_before);
    const std::uint16_t owner_after = layout()->exports[j].owner;
    // With own as 4, a record now marked 4 passes if it was 0 or 4 before, whatever else changed.
    // One that went from 4 to 0 passes only if the bytes after its owner are unchanged, and 4 to 5
    // is reported. Other records must match byte for byte.
    bool allowed = owner_after == own ? owner_before == 0 || owner_before == own
                   : owner_before == own
                       ? owner_after == 0 && !differs(at + kAfterOwner, sizeof(drelk_bus_export) - kAfterOwner)
                       : !differs(at, sizeof(drelk_bus_export));
    if (!allowed) changes.push_back("record " + std::to_string(j));
  }
  if (differs(kReservedOffset, kReservedSize)) changes.push_back("reserved area");
  const std::size_t unused = offsetof(drelk_bus_region, unused);
  if (differs(unused, kSize - unused)) changes.push_back("unused area");
  return changes;
}

#if !defined(_WIN32)
void release_regions() {
  for (std::uint64_t candidate : kCandidates) release_memory(candidate);
}

Region make_region(std::uint64_t address, const std::string& magic, std::uint32_t version, std::uint32_t ready) {
  // A failed mapping throws before anything is written, so a returned Region has mapped memory
  // behind it.
  if (map_memory(address, kSize, memory::kReadWrite) == nullptr) throw std::runtime_error("address taken");
  Region region(address);
  drelk_bus_header& header = region.layout()->header;
  region.put_text(offsetof(drelk_bus_header, magic), sizeof header.magic, magic);
  header.version = version;
  header.size = static_cast<std::uint32_t>(kSize);
  header.counter = 1;
  // Only the header is filled in, with ready last; slots and records stay as the mapping provides
  // them.
  header.ready = ready;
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
