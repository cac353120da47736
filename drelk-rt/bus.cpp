#include "drelk-rt/bus.h"

#include "drelk-rt/base/atomic.h"
#include "drelk-rt/base/box.h"
#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/utf8.h"
#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_imports.h"
#include "drelk-rt/log.h"
#include "drelk-rt/memory_map.h"
#include "drelk-rt/system_functions.h"
#include "drelk-rt/value_codec.h"
#include "drelk-rt/virtual_memory.h"

namespace drelk {
namespace {

// --- The region's layout (include/drelk/bus.h) -------------------------------

using Header = drelk_bus_header;
using Slot = drelk_bus_slot;
using ExportRecord = drelk_bus_export;
using Region = drelk_bus_region;

constexpr u64 kMagic = DRELK_BUS_MAGIC;
static_assert(kMagic == (u64('D') | u64('R') << 8 | u64('L') << 16 | u64('K') << 24 | u64('B') << 32 | u64('U') << 40 |
                         u64('S') << 48 | u64('1') << 56),
              "the magic spells DRLKBUS1");
constexpr u32 kVersion = DRELK_BUS_VERSION;
constexpr usize kNameField = DRELK_BUS_NAME_SIZE;
constexpr usize kVersionField = DRELK_BUS_VERSION_TEXT_SIZE;
constexpr usize kExportTextField = DRELK_BUS_EXPORT_TEXT_SIZE;
static_assert(sizeof(Region) == kBusRegionSize);

Region& region_of(const BusConnection& connection) { return *reinterpret_cast<Region*>(connection.region); }

// Takes the region's lock word, the host's lock that every mod of the family
// uses on it. With the system's non-waiting form of that lock it tries in
// sleeps of 1 ms for at most `wait_ms` (by the clock, and by the count of
// sleeps should the clock stand still), so that a word another mod left taken
// or filled with garbage can't freeze the game; without it, it waits as long
// as the host's lock does.
bool take_region_lock(u64* word, u64 wait_ms) {
  const MemoryFunctions* system = memory_functions();
  TryAcquireLockFn try_acquire = system != nullptr ? system->try_acquire_lock : nullptr;
  if (try_acquire == nullptr) {
    host::lock(word);
    return true;
  }
  const u64 start = now_ms();
  for (u64 sleeps = 0;; ++sleeps) {
    // Only a word that reads free is tried: the system's lock would take a
    // garbage word whose lowest bit is clear, and its release would then act
    // on the rest of the garbage.
    if (atomic::load_acquire(word) == 0 && try_acquire(word) != 0) return true;
    if (sleeps == wait_ms || saturating_sub(now_ms(), start) >= wait_ms) return false;
    host::sleep_ms(1);
  }
}

// Holds the region's lock for the scope, when it could be had.
class RegionLock {
 public:
  explicit RegionLock(Region& region, u64 wait_ms = kBusLockWaitMs)
      : word_(&region.header.lock), held_(take_region_lock(word_, wait_ms)) {}
  ~RegionLock() {
    if (held_) host::unlock(word_);
  }
  RegionLock(const RegionLock&) = delete;
  RegionLock& operator=(const RegionLock&) = delete;
  bool held() const { return held_; }

 private:
  u64* word_;
  bool held_;
};

// A field of `size` bytes: UTF-8 cut at a character boundary to at most
// `limit` bytes, then zero bytes.
void write_text(char* field, usize size, usize limit, StringView text) {
  StringView cut = utf8_cut(text, limit);
  for (usize i = 0; i < size; ++i) field[i] = i < cut.size() ? cut[i] : '\0';
}

// A field up to its first zero byte.
StringView field_text(const char* field, usize capacity) {
  usize size = 0;
  while (size < capacity && field[size] != '\0') ++size;
  return {field, size};
}

String read_text(const char* field, usize capacity) {
  StringView text = field_text(field, capacity);
  return utf8_valid(text) ? String::from(text) : String();
}

// --- Finding the region -------------------------------------------------------

constinit GameImport<VirtualAllocFn> g_virtual_alloc{"VirtualAlloc"};
constinit GameImport<VirtualQueryExFn> g_virtual_query_ex{"VirtualQueryEx"};
constinit GameImport<GetCurrentProcessFn> g_get_current_process{"GetCurrentProcess"};

enum class Found : u8 { Created, Joined, Skipped, NoImports };

constexpr u32 kCreatorWaits = 50;

// Memory that a creator of the region allocated at exactly this address.
bool could_be_region(const MemoryBasicInformation& info, usize answered, u64 candidate) {
  return answered >= memory::kAnswerNeeded && info.state == memory::kCommit &&
         memory::writable_protection(info.protect) && info.base_address == candidate &&
         info.allocation_base == candidate && info.region_size >= kBusRegionSize;
}

void create_header(Region& region) {
  Header& header = region.header;
  atomic::store_relaxed(&header.magic, kMagic);
  atomic::store_relaxed(&header.version, kVersion);
  atomic::store_relaxed(&header.size, static_cast<u32>(kBusRegionSize));
  atomic::store_relaxed(&header.counter, u64{1});
  atomic::store_release(&header.ready, u32{1});
}

// Waits up to kCreatorWaits ms for a creator that has not finished its header.
bool wait_until_ready(const Header& header) {
  for (u32 attempt = 0; attempt < kCreatorWaits; ++attempt) {
    u64 magic = atomic::load_acquire(&header.magic);
    if (magic != 0 && magic != kMagic) return false;
    if (magic == kMagic && atomic::load_acquire(&header.ready) == 1) return true;
    host::sleep_ms(1);
  }
  return false;
}

Found try_candidate(u64 candidate) {
  auto* wanted = reinterpret_cast<void*>(candidate);
  if (VirtualAllocFn virtual_alloc = g_virtual_alloc.get()) {
    void* got = virtual_alloc(wanted, kBusRegionSize, memory::kCommit | memory::kReserve, memory::kReadWrite);
    if (got == wanted) {
      create_header(*static_cast<Region*>(got));
      return Found::Created;
    }
  }
  VirtualQueryExFn query = g_virtual_query_ex.get();
  GetCurrentProcessFn current_process = g_get_current_process.get();
  if (query == nullptr || current_process == nullptr) return Found::NoImports;

  MemoryBasicInformation info = {};
  usize answered = query(current_process(), wanted, &info, sizeof info);
  if (!could_be_region(info, answered, candidate)) return Found::Skipped;
  const Header& header = static_cast<const Region*>(wanted)->header;
  if (!wait_until_ready(header)) return Found::Skipped;
  return atomic::load_relaxed(&header.version) == kVersion ? Found::Joined : Found::Skipped;
}

// The region's address, or the reason there is none.
struct FoundRegion {
  u64 address = 0;
  StringView failure;
};

FoundRegion find_region() {
  for (u64 candidate : kBusCandidates) {
    switch (try_candidate(candidate)) {
      case Found::Created:
      case Found::Joined:
        return {candidate, {}};
      case Found::NoImports:
        return {0, "NoImports"};
      case Found::Skipped:
        break;
    }
  }
  return {0, "NoAddress"};
}

// --- Slots and records (the region's lock held) -------------------------------

Optional<u32> choose_slot(const Region& region, StringView mod_id) {
  for (u32 i = 0; i < kBusSlots; ++i) {
    const Slot& slot = region.slots[i];
    if (slot.generation != 0 && field_text(slot.name, kNameField) == mod_id) return i;
  }
  for (u32 i = 0; i < kBusSlots; ++i) {
    if (region.slots[i].generation == 0) return i;
  }
  return none;
}

struct TakenSlot {
  u32 index;
  u32 generation;
};

Optional<TakenSlot> take_slot(Region& region, StringView mod_id, StringView version, u64 entry, u64 now_ms) {
  Optional<u32> index = choose_slot(region, mod_id);
  if (!index) return none;
  Slot& slot = region.slots[*index];
  write_text(slot.name, kNameField, kNameField - 1, mod_id);
  write_text(slot.version, kVersionField, kVersionField, version);
  slot.generation = slot.generation == 0xFFFFFFFF ? 1 : slot.generation + 1;
  atomic::store_relaxed(&slot.heartbeat, now_ms);
  slot.entry = entry;
  return TakenSlot{*index, slot.generation};
}

// An export record's owner: its slot's index + 1.
u16 owner_of(u32 slot) { return static_cast<u16>(slot + 1); }

// The slot still holds the generation this start-up wrote.
bool still_ours(const Region& region, const BusConnection& connection) {
  return region.slots[connection.slot].generation == connection.generation;
}

usize write_exports(Region& region, u16 owner, const Vec<PublishedExport>& exports) {
  for (ExportRecord& record : region.exports) {
    if (record.owner == owner) record.owner = 0;
  }
  usize written = 0;
  usize next = 0;
  for (const PublishedExport& published : exports) {
    while (next < kBusExportRecords && region.exports[next].owner != 0) ++next;
    if (next == kBusExportRecords) break;
    ExportRecord& record = region.exports[next];
    record.owner = owner;
    record.flag = published.flag;
    write_text(record.name, kNameField, kNameField - 1, published.name);
    write_text(record.text, kExportTextField, kExportTextField - 1, published.text);
    ++written;
  }
  return written;
}

Vec<DirectoryEntry> read_directory(const Region& region, u64 now_ms) {
  Vec<DirectoryEntry> mods;
  for (const Slot& slot : region.slots) {
    if (slot.generation == 0) continue;
    u64 beat = atomic::load_relaxed(&slot.heartbeat);
    // A heartbeat ahead of this clock counts as alive.
    bool alive = saturating_sub(now_ms, beat) < kBusAliveMs;
    mods.push(DirectoryEntry{read_text(slot.name, kNameField), read_text(slot.version, kVersionField), alive});
  }
  return mods;
}

// What other mods left that does not read as the protocol says: slots whose
// texts are not UTF-8 (listed without them) and export records whose texts
// are not UTF-8 or whose owner is beyond the slots (left as they are).
struct Malformed {
  usize slots = 0;
  usize records = 0;
};

Malformed find_malformed(const Region& region, u32 own_slot) {
  Malformed found;
  for (u32 i = 0; i < kBusSlots; ++i) {
    const Slot& slot = region.slots[i];
    if (i == own_slot || slot.generation == 0) continue;
    if (!utf8_valid(field_text(slot.name, kNameField)) || !utf8_valid(field_text(slot.version, kVersionField))) {
      ++found.slots;
    }
  }
  for (const ExportRecord& record : region.exports) {
    if (record.owner == 0 || record.owner == owner_of(own_slot)) continue;
    if (record.owner > kBusSlots || !utf8_valid(field_text(record.name, kNameField)) ||
        !utf8_valid(field_text(record.text, kExportTextField))) {
      ++found.records;
    }
  }
  return found;
}

// The others: alive, under another name than the one this mod's slot holds.
usize count_others(const Vec<DirectoryEntry>& mods, StringView mod_id) {
  StringView stored = utf8_cut(mod_id, kNameField - 1);
  usize others = 0;
  for (const DirectoryEntry& entry : mods) {
    if (entry.alive && !(entry.name == stored)) ++others;
  }
  return others;
}

constexpr StringView kStaysInside = "events and exports stay inside this mod";

// What the attach did under the region's lock.
struct Joined {
  enum class Outcome : u8 { Attached, NoFreeSlot, LockStayedTaken };
  Outcome outcome = Outcome::Attached;
  TakenSlot slot = {0, 0};
  usize written = 0;
  usize others = 0;
  Malformed malformed;
};

// Takes the slot, publishes and counts the others under one hold of the lock.
Joined join_region(Region& region, StringView mod_id, StringView version, const Vec<PublishedExport>& exports,
                   u64 entry, u64 now_ms) {
  Joined joined;
  RegionLock lock(region);
  if (!lock.held()) {
    joined.outcome = Joined::Outcome::LockStayedTaken;
    return joined;
  }
  Optional<TakenSlot> slot = take_slot(region, mod_id, version, entry, now_ms);
  if (!slot) {
    joined.outcome = Joined::Outcome::NoFreeSlot;
    return joined;
  }
  joined.slot = *slot;
  joined.written = write_exports(region, owner_of(slot->index), exports);
  joined.others = count_others(read_directory(region, drelk::now_ms()), mod_id);
  joined.malformed = find_malformed(region, slot->index);
  return joined;
}

// --- Calls (the region's lock held to find the callee, never during the call) --

// A slot's entry as the caller copies it, with the generation it belongs to.
struct Callee {
  u64 entry;
  u32 slot;
  u32 generation;
};

bool publishes(const Region& region, u32 slot, StringView command) {
  for (const ExportRecord& record : region.exports) {
    if (record.owner == owner_of(slot) && field_text(record.name, kNameField) == command) return true;
  }
  return false;
}

// The first slot with the name that is alive and publishes the command.
Optional<Callee> find_callee(const Region& region, StringView mod, StringView command, u64 now_ms) {
  for (u32 i = 0; i < kBusSlots; ++i) {
    const Slot& slot = region.slots[i];
    if (slot.generation == 0 || !(field_text(slot.name, kNameField) == mod)) continue;
    bool alive = saturating_sub(now_ms, atomic::load_relaxed(&slot.heartbeat)) < kBusAliveMs;
    if (alive && publishes(region, i, command)) return Callee{slot.entry, i, slot.generation};
  }
  return none;
}

// Code could be there: user space above the first 64 KiB, and executable
// memory where the system can be asked.
bool could_be_code(u64 address) { return address >= 0x10000 && address < kUserSpaceEnd && may_execute(address); }

// What the callee's result and answer mean for the caller.
ErrorOr<Vec<Value>> answer_of(StringView mod, i32 code, StringView answer) {
  switch (code) {
    case DRELK_COMMAND_DONE:
      if (Optional<Vec<Value>> values = decode_values(answer)) return move(*values);
      return ModError::failed(format("`{}` answered with bytes that are no value list", mod));
    case DRELK_COMMAND_NO_SUCH_COMMAND:
    case DRELK_COMMAND_NOT_RUNNING:
      return ModError(ModErrorKind::NoSuchExport);
    case DRELK_COMMAND_BUSY:
      return ModError(ModErrorKind::OtherModBusy);
    case DRELK_COMMAND_FAILED:
      return ModError::failed(utf8_valid(answer) ? String::from(answer) : utf8_decode_lossy(answer));
    case DRELK_COMMAND_ANSWER_TOO_BIG:
      return ModError::failed(format("the answer of `{}` is over {} bytes", mod, kBusCallAnswerCapacity));
    case DRELK_COMMAND_MALFORMED:
      return ModError::failed(format("`{}` refused the arguments as malformed", mod));
    default:
      return ModError::failed(format("`{}` answered with the unknown result {}", mod, code));
  }
}

struct AnswerBuffer {
  u8 bytes[kBusCallAnswerCapacity];
};

}  // namespace

BusConnection attach_bus(StringView mod_id, StringView version, const Vec<PublishedExport>& exports, u64 entry,
                         u64 now_ms) {
  FoundRegion found = find_region();
  if (found.address == 0) {
    log_format("bus: not available ({}); {}", found.failure, kStaysInside);
    return {};
  }
  Region& region = *reinterpret_cast<Region*>(found.address);
  Joined joined = join_region(region, mod_id, version, exports, entry, now_ms);
  switch (joined.outcome) {
    case Joined::Outcome::LockStayedTaken:
      log_format("bus: not available (the lock of the region at {:#} stayed taken for {} ms); {}", found.address,
                 kBusLockWaitMs, kStaysInside);
      return {};
    case Joined::Outcome::NoFreeSlot:
      log_format("bus: every mod slot is taken; {}", kStaysInside);
      return {};
    case Joined::Outcome::Attached:
      break;
  }
  if (joined.malformed.slots != 0 || joined.malformed.records != 0) {
    log_format(
        "bus: skipped {} mod slot(s) and {} export record(s) of other mods that are not well-formed (text not UTF-8, "
        "owner beyond the slots)",
        joined.malformed.slots, joined.malformed.records);
  }
  if (joined.written < exports.size()) log_format("bus: only {} of {} exports fit", joined.written, exports.size());
  log_format("bus: at {:#}, mod slot {} (generation {}), {} export(s); {} other mod(s) running", found.address,
             joined.slot.index, joined.slot.generation, joined.written, joined.others);
  return BusConnection{true, joined.slot.index, found.address, joined.slot.generation};
}

void heartbeat(const BusConnection& connection, u64 now_ms) {
  if (!connection.attached || connection.slot >= kBusSlots) return;
  Slot& slot = region_of(connection).slots[connection.slot];
  // A later start-up's slot: beating for it would keep its entry looking
  // callable after that copy is gone.
  if (atomic::load_relaxed(&slot.generation) != connection.generation) return;
  atomic::store_relaxed(&slot.heartbeat, now_ms);
}

Publication publish_exports(const BusConnection& connection, const Vec<PublishedExport>& exports) {
  if (!connection.attached || connection.slot >= kBusSlots) return {0, BusRefusal::NotAttached};
  Region& region = region_of(connection);
  RegionLock lock(region);
  if (!lock.held()) return {0, BusRefusal::LockStayedTaken};
  if (!still_ours(region, connection)) return {0, BusRefusal::SlotTakenAgain};
  return {write_exports(region, owner_of(connection.slot), exports), BusRefusal::None};
}

void withdraw_exports(const BusConnection& connection) {
  switch (publish_exports(connection, {}).refusal) {
    case BusRefusal::LockStayedTaken:
      log_format("bus: the region's lock stayed taken for {} ms; this copy's exports stay published", kBusLockWaitMs);
      break;
    case BusRefusal::SlotTakenAgain:
      log_format("bus: mod slot {} belongs to a later start-up of this mod; its export records stay", connection.slot);
      break;
    case BusRefusal::None:
    case BusRefusal::NotAttached:
      break;
  }
}

Optional<Vec<DirectoryEntry>> list_mods(const BusConnection& connection, u64 now_ms) {
  if (!connection.attached) return Vec<DirectoryEntry>();
  Region& region = region_of(connection);
  RegionLock lock(region);
  if (!lock.held()) return none;
  return read_directory(region, now_ms);
}

ErrorOr<Vec<Value>> call_export(const BusConnection& connection, StringView mod, StringView command,
                                const Vec<Value>& arguments) {
  if (!connection.attached) return ModError(ModErrorKind::NoSuchExport);
  Region& region = region_of(connection);
  Optional<Callee> callee;
  {
    RegionLock lock(region, kBusCallLockWaitMs);
    if (!lock.held()) return ModError(ModErrorKind::OtherModBusy);
    callee = find_callee(region, mod, command, now_ms());
  }
  if (!callee || !could_be_code(callee->entry)) return ModError(ModErrorKind::NoSuchExport);
  // A start-up that took the slot since then holds another entry.
  if (atomic::load_relaxed(&region.slots[callee->slot].generation) != callee->generation) {
    return ModError(ModErrorKind::NoSuchExport);
  }
  String encoded = encode_values(arguments);
  Box<AnswerBuffer> answer = Box<AnswerBuffer>::make();
  usize length = 0;
  auto entry = reinterpret_cast<drelk_command_entry_fn>(callee->entry);
  i32 code =
      entry(0, reinterpret_cast<const u8*>(command.data()), command.size(), reinterpret_cast<const u8*>(encoded.data()),
            encoded.size(), answer->bytes, kBusCallAnswerCapacity, &length);
  if (length > kBusCallAnswerCapacity) {
    return ModError::failed(format("`{}` gave an answer of {} bytes, more than the {} it had room for", mod, length,
                                   kBusCallAnswerCapacity));
  }
  return answer_of(mod, code, StringView::from_bytes(answer->bytes, length));
}

}  // namespace drelk
