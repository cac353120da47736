// The bus region as other mods may leave it. The input fills the region at the
// first candidate; then this mod attaches, lists the directory and withdraws
// its exports. Whatever the bytes, nothing hangs or crashes, no host block is
// left behind, and the outcome is the one the bytes call for: a region that is
// not ours is skipped, a lock that stays taken or a directory without room
// leaves it unchanged, and otherwise the slot chosen is the right one, this
// mod's records are exactly the ones it published, and nothing outside its
// slot and its records changes (the reserved area included). The withdrawal
// takes back exactly those records, unless a later start-up holds the slot or
// the lock stays taken: then it changes nothing.
//
// Input: a flags byte (bit 0: the next 64 bytes are the header, else a
// finished header; bit 6: a finished header with the next 8 bytes as its lock
// word; bits 1 to 3: how many exports to publish; bit 4: a later start-up
// takes the slot before the withdrawal; bit 5: the lock is taken before it),
// then chunks to the end: a tag byte (bit 7 clear: mod slot `tag % 64`; set:
// export record `(tag & 0x7F) << 8 | next byte` modulo 512) and the slot's 88
// or record's 176 bytes, cut short by the end of the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drelk-rt/base/utf8.h"
#include "drelk-rt/bus.h"
#include "drelk-rt/system_functions.h"
#include "testbench/bus_region.h"
#include "testbench/process.h"
#include "testbench/simulated_game.h"
#include "tests/fuzz/fuzz_host.h"

using namespace drelk;
namespace bus = testbench::bus;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::uint64_t kAddress = bus::kCandidates[0];
constexpr std::uint64_t kNow = 1'000'000;
constexpr std::uint64_t kEntry = 0xE171;
const std::string kModId = "fuzz_mod";
// The layout of include/drelk/bus.h.
constexpr std::size_t kHeaderSize = sizeof(drelk_bus_header), kSlotsAt = offsetof(drelk_bus_region, slots),
                      kSlotSize = sizeof(drelk_bus_slot), kRecordsAt = offsetof(drelk_bus_region, exports),
                      kRecordSize = sizeof(drelk_bus_export), kGenerationAt = offsetof(drelk_bus_slot, generation);

// The process offers the system's non-waiting lock; the game's import slots
// hold the memory functions.
struct World {
  testbench::Process process;
  testbench::GameModule game;
  World() {
    fuzz_host();
    testbench::load_kernelbase(process, {.virtual_query_ex = nullptr, .get_current_process = nullptr});
    drelk_native_peb = process.peb();
    DRELK_LINK.game_base = game.base();
    DRELK_LINK.game_timestamp = kKnownGameTimestamp;
    bus::provide_memory_imports(game);
  }
};

World* g_world = nullptr;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool empty() const { return at == size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // Up to `count` bytes into `out`; the rest stays as it was.
  void copy(unsigned char* out, std::size_t count) {
    std::size_t n = std::min(count, size - at);
    std::memcpy(out, data + at, n);
    at += n;
  }
};

struct Flags {
  bool raw_header;
  bool lock_word;
  unsigned exports;
  bool taken_again;
  bool locked_at_withdrawal;
};

// A finished, empty region at the first candidate and nothing at the others.
// The first candidate stays mapped from one input to the next.
bus::Region clean_region() {
  static bool mapped = false;
  for (std::size_t i = 1; i < std::size(bus::kCandidates); ++i) testbench::release_memory(bus::kCandidates[i]);
  if (!mapped) {
    mapped = true;
    return bus::make_region(kAddress);
  }
  bus::Region region(kAddress);
  std::memset(region.bytes(), 0, bus::kSize);
  region.put_text(0, 8, "DRLKBUS1");
  region.put<std::uint32_t>(8, 1);
  region.put<std::uint32_t>(12, static_cast<std::uint32_t>(bus::kSize));
  region.put<std::uint64_t>(32, 1);
  region.put<std::uint32_t>(24, 1);
  return region;
}

bus::Region fill_region(Input& in, Flags& flags) {
  std::uint8_t bits = in.byte();
  flags = {(bits & 1) != 0, (bits & 0x40) != 0, (bits >> 1) & 7u, (bits & 0x10) != 0, (bits & 0x20) != 0};
  bus::Region region = clean_region();
  if (flags.raw_header) {
    std::memset(region.bytes(), 0, kHeaderSize);
    in.copy(region.bytes(), kHeaderSize);
  } else if (flags.lock_word) {
    in.copy(region.bytes() + 16, 8);
  }
  while (!in.empty()) {
    std::uint8_t tag = in.byte();
    if ((tag & 0x80) == 0) {
      in.copy(region.bytes() + kSlotsAt + kSlotSize * (tag % 64), kSlotSize);
    } else {
      std::size_t index = ((std::size_t{tag} & 0x7F) << 8 | in.byte()) % bus::kRecords;
      in.copy(region.bytes() + kRecordsAt + kRecordSize * index, kRecordSize);
    }
  }
  return region;
}

// Fields of the region as it was before the attach.
struct Before {
  const std::string& bytes;
  template <class T>
  T get(std::size_t offset) const {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  std::uint32_t generation(int slot) const { return get<std::uint32_t>(kSlotsAt + kSlotSize * slot + kGenerationAt); }
  std::string name(int slot) const {
    std::string field = bytes.substr(kSlotsAt + kSlotSize * slot, DRELK_BUS_NAME_SIZE);
    return field.substr(0, field.find('\0'));
  }
  std::uint16_t owner(int record) const { return get<std::uint16_t>(kRecordsAt + kRecordSize * record); }
  bool our_header() const {
    return bytes.compare(0, 8, "DRLKBUS1") == 0 && get<std::uint32_t>(8) == 1 && get<std::uint32_t>(24) == 1;
  }
  // The slot taken again by name, else the first free one, else -1.
  int slot_for_us() const {
    for (int i = 0; i < bus::kSlots; ++i) {
      if (generation(i) != 0 && name(i) == kModId) return i;
    }
    for (int i = 0; i < bus::kSlots; ++i) {
      if (generation(i) == 0) return i;
    }
    return -1;
  }
};

std::vector<std::string> g_names;

Vec<PublishedExport> exports_to_publish(unsigned count) {
  Vec<PublishedExport> exports;
  for (unsigned i = 0; i < count; ++i) {
    const std::string& name = g_names[i];
    exports.push({StringView(name.data(), name.size()), "fuzzed", static_cast<u8>(i * 37)});
  }
  return exports;
}

// `text` cut to 47 bytes, back to the start of a character.
std::string stored_name(const std::string& text) {
  std::size_t size = std::min<std::size_t>(text.size(), 47);
  while (size < text.size() && size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

// The first free records (free before, or this slot's before), in order.
std::vector<bus::Record> expected_records(const Before& before, std::uint16_t owner, unsigned count) {
  std::vector<bus::Record> records;
  for (int j = 0; j < bus::kRecords && records.size() < count; ++j) {
    if (before.owner(j) != 0 && before.owner(j) != owner) continue;
    const std::string& name = g_names[records.size()];
    records.push_back({owner, static_cast<std::uint8_t>(records.size() * 37), bus::padded(stored_name(name), 48),
                       bus::padded("fuzzed", 120)});
  }
  return records;
}

void check_directory(const bus::Region& region, const BusConnection& connection) {
  Optional<Vec<DirectoryEntry>> mods = list_mods(connection, kNow);
  check(mods.has_value());
  usize at = 0;
  for (int i = 0; i < bus::kSlots; ++i) {
    bus::Slot slot = region.slot(i);
    if (slot.generation == 0) continue;
    check(at < mods->size());
    const DirectoryEntry& entry = (*mods)[at++];
    std::string name = slot.name.substr(0, slot.name.find('\0'));
    StringView stored(name.data(), name.size());
    check(entry.name.view() == (utf8_valid(stored) ? stored : StringView()));
    check(utf8_valid(entry.version.view()));
    check(entry.alive == (slot.heartbeat > kNow || kNow - slot.heartbeat < kBusAliveMs));
  }
  check(at == mods->size());
}

void check_withdrawal(bus::Region& region, const BusConnection& connection, const Flags& flags) {
  const int own = static_cast<int>(connection.slot);
  const auto owner = static_cast<std::uint16_t>(own + 1);
  if (flags.taken_again) {
    std::uint32_t later = connection.generation == 0xFFFFFFFF ? 1 : connection.generation + 1;
    region.put<std::uint32_t>(kSlotsAt + kSlotSize * own + kGenerationAt, later);
  }
  if (flags.locked_at_withdrawal) region.put<std::uint64_t>(16, 1);
  static std::string before;
  before.assign(reinterpret_cast<const char*>(region.bytes()), bus::kSize);
  withdraw_exports(connection);
  if (flags.taken_again || flags.locked_at_withdrawal) {
    check(region.same_as(before));
    return;
  }
  check(region.records_of(owner).empty());
  check(region.foreign_changes(before, own).empty());
  const std::size_t slot_at = kSlotsAt + kSlotSize * own;
  check(std::memcmp(region.bytes() + slot_at, before.data() + slot_at, kSlotSize) == 0);
}

void run(Input& in) {
  Flags flags{};
  bus::Region region = fill_region(in, flags);
  static std::string snapshot;
  snapshot.assign(reinterpret_cast<const char*>(region.bytes()), bus::kSize);
  Before before{snapshot};
  fuzz_host().set_time_ms(kNow);
  Vec<PublishedExport> exports = exports_to_publish(flags.exports);
  BusConnection connection = attach_bus(StringView(kModId.data(), kModId.size()), "1.0.0", exports, kEntry, kNow);
  std::vector<std::string> log = fuzz_host().debug_lines();
  check(!log.empty() && log.back().find("bus: ") != std::string::npos);

  if (!before.our_header()) {
    check(connection.attached && connection.region == bus::kCandidates[1]);
    check(region.same_as(before.bytes));
    return;
  }
  const int slot = before.slot_for_us();
  if (before.get<std::uint64_t>(16) != 0 || slot < 0) {
    check(!connection.attached);
    check(region.same_as(before.bytes));
    check(log.back().find(slot < 0 ? "every mod slot is taken" : "stayed taken") != std::string::npos);
    return;
  }
  check(connection.attached && connection.region == kAddress && static_cast<int>(connection.slot) == slot);
  const std::uint32_t old_generation = before.generation(slot);
  check(connection.generation == (old_generation == 0xFFFFFFFF ? 1 : old_generation + 1));
  check(region.slot(slot) ==
        (bus::Slot{bus::padded(kModId, 48), connection.generation, kNow, kEntry, bus::padded("1.0.0", 16)}));
  const auto owner = static_cast<std::uint16_t>(slot + 1);
  check(region.records_of(owner) == expected_records(before, owner, flags.exports));
  check(region.foreign_changes(before.bytes, slot).empty());

  check_directory(region, connection);
  check_withdrawal(region, connection, flags);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_world = new World;
  for (int i = 0; i < 7; ++i) g_names.push_back("export_" + std::to_string(i));
  g_names[3] = std::string(45, 'n') + "\xC3\xA9" + "tail";  // cut at 47 after a whole character
  g_names[5] = std::string(46, 'm') + "\xC3\xA9";           // cut at 46, before the character
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_host().clear_debug_lines();
  const std::int64_t blocks = fuzz_host().memory().live_blocks;
  Input in{data, size};
  run(in);
  check(fuzz_host().memory().live_blocks == blocks);
  return 0;
}
