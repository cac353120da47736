/*
 * Stands in for the game in memory: a block laid out like its module, with globals, entity pools,
 * records and an activity table at the offsets the library reads. Small jump stubs in that block
 * lead to fakes, which record the call, check its arguments and answer from the world a test has
 * built. Tests change the world through GameModule, and the pool words, the free slots and the two
 * entity maps must change together. Wrong calls by the library are collected as faults, while
 * wrong use by a test ends the program. The fakes reach their module through one global pointer to
 * the module built last.
 */
#include "testbench/simulated_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "testbench/game_ui.h"

#if defined(_WIN32)
// These three are declared by hand instead of through windows.h, so their signatures must match
// the system's own.
extern "C" __declspec(dllimport) void* __stdcall VirtualAlloc(void* address, std::size_t size, unsigned long type,
                                                              unsigned long protect);
extern "C" __declspec(dllimport) int __stdcall VirtualFree(void* address, std::size_t size, unsigned long type);
extern "C" __declspec(dllimport) int __stdcall VirtualProtect(void* address, std::size_t size, unsigned long protect,
                                                              unsigned long* old_protect);
#else
#include <sys/mman.h>
#endif

namespace testbench {

namespace layout = drelk::layout;

// Returns fresh pages, zeroed by the system, that can be read, written and run, because install()
// puts machine code into the module's block. Callers need no null check: a failed mapping ends the
// program.
void* allocate_game_memory(std::size_t size) {
#if defined(_WIN32)
  constexpr unsigned long kReserveCommit = 0x3000;
  constexpr unsigned long kExecuteReadWrite = 0x40;
  void* block = VirtualAlloc(nullptr, size, kReserveCommit, kExecuteReadWrite);
#else
  void* block =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure with a value that is not null, so it is turned into null for the one
  // check that both platforms share.
  if (block == MAP_FAILED) block = nullptr;
#endif
  if (block == nullptr) {
    std::fprintf(stderr, "game: cannot map %zu bytes of game memory\n", size);
    std::abort();
  }
  return block;
}

void free_game_memory(void* block, std::size_t size) {
  if (block == nullptr) return;
#if defined(_WIN32)
  constexpr unsigned long kRelease = 0x8000;
  (void)size;
  // A release takes the size 0 and frees the whole reservation; any other size would make the call
  // fail.
  VirtualFree(block, 0, kRelease);
#else
  ::munmap(block, size);
#endif
}

// Protection works on whole pages, so the range grows outwards to page borders. For address
// 0x12345 and size 0x10 the start is 0x12000 and the length 0x1000. Whatever else lies in those
// pages changes its access too, which is why the pools keep items and slot words in mappings of
// their own.
bool protect_game_memory(std::uint64_t address, std::size_t size, bool accessible) {
  constexpr std::uint64_t kPage = 0x1000;
  std::uint64_t start = address & ~(kPage - 1);
  std::size_t length = static_cast<std::size_t>((address + size + kPage - 1) / kPage * kPage - start);
#if defined(_WIN32)
  constexpr unsigned long kNoAccess = 0x01, kExecuteReadWrite = 0x40;
  unsigned long old = 0;
  return VirtualProtect(reinterpret_cast<void*>(start), length, accessible ? kExecuteReadWrite : kNoAccess, &old) != 0;
#else
  int protection = accessible ? PROT_READ | PROT_WRITE | PROT_EXEC : PROT_NONE;
  return ::mprotect(reinterpret_cast<void*>(start), length, protection) == 0;
#endif
}

namespace {

// The stubs jump to plain functions that carry no object, so the fakes find their module here.
GameModule* g_current = nullptr;

// For mistakes of the test itself, where going on makes no sense. What the library does wrong goes
// to GameModule::fault() instead, which lets the run continue so that the test can read it.
[[noreturn]] void misuse(const char* text) {
  std::fprintf(stderr, "game: %s\n", text);
  std::abort();
}

// How much memory the bench gives each record: room for every field the
// library reads.
namespace room {
constexpr std::size_t kPoolRecord = 0x38;
constexpr std::size_t kPedRecord = 0x1088;
constexpr std::size_t kSeat = 0x100;
constexpr std::size_t kPedState = 0x8A0;
constexpr std::size_t kPlayerRecord = 0x5F30;
constexpr std::size_t kActivityRecord = 0x260;
constexpr std::size_t kActivityTable = 0x18;
constexpr std::size_t kActivityValue = 0x440;
constexpr std::size_t kFlagRecord = 0x160;
}  // namespace room
// The activity table holds this many groups; a negative control byte is an empty slot.
constexpr std::size_t kGroupCapacity = 8;
constexpr std::uint8_t kEmptyControl = 0x80;

// Bits the game keeps beside the fields the library reads, so that a missing
// mask shows.
constexpr std::uint32_t kSlotWordNoise = 0x3800005A;  // bits 27 to 29 and low bits
constexpr std::uint32_t kFreeSlotBits = 0x40000000;   // one of the two live bits
constexpr std::uint32_t kPopulationNoise = 0x80420003;
constexpr std::uint8_t kSeatFlagNoise = 0x41;
constexpr std::uint8_t kStateFlagNoise = 0x0C;
// Goes into the low three bits of a car's address. Those are free because items start on a page
// and their size is a multiple of 8.
constexpr std::uint64_t kCarPointerTag = 0x5;
constexpr std::uint64_t kTruthNoise = 0xA5A5A500;  // a truth value is the low byte only
constexpr unsigned char kItemFill = 0xCD;
constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;

// A free slot still has one of the two live bits and the noise set. A reader that tests for any
// bit, and not for the full mask, therefore takes it for a live one.
std::uint32_t slot_word(std::uint32_t generation, bool live) {
  return (live ? kLiveMask : kFreeSlotBits) | kSlotWordNoise | (generation << kGenerationShift);
}
std::uint32_t generation_of(std::uint32_t word) { return (word >> kGenerationShift) & (kGenerations - 1); }
bool live(std::uint32_t word) { return (word & kLiveMask) == kLiveMask; }

}  // namespace

// Memory with a stable, 16-byte aligned address: zeroed, or filled with a
// pattern where the library must read only the fields it knows.
struct GameModule::Block {
  // Rounds the size up to whole 8-byte words: 20 bytes take 3 words, which is 24 bytes. The
  // trailing parentheses zero them.
  explicit Block(std::size_t size) : words(new std::uint64_t[(size + 7) / 8]()) {}
  Block(std::size_t size, unsigned char fill) : Block(size) { std::memset(words.get(), fill, size); }
  std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(words.get()); }
  // Copies bytes, so a field may stand at any offset whatever its alignment. Nothing checks the
  // range: offset plus the value's size must stay within the block.
  template <class T>
  void put(std::size_t offset, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(words.get()) + offset, &value, sizeof value);
  }
  template <class T>
  T get(std::size_t offset) const {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(words.get()) + offset, sizeof value);
    return value;
  }
  std::unique_ptr<std::uint64_t[]> words;
};

// One entity pool as the library sees it (items, slot words and the record that points to both)
// and the bench's own set of free slots. A slot is in free_slots exactly when its word is not
// live; count() and spawn() rely on that.
struct GameModule::Pool {
  // Members are set in the order of their declaration, not of this list. words_size() reads the
  // member `shape`, so `shape` must stay declared before `words`, and checked() stops a bad shape
  // before any memory is mapped for it.
  Pool(std::uint8_t kind, PoolShape shape)
      : kind(kind),
        shape(checked(shape)),
        items_size(std::size_t(shape.slots) * shape.item_size),
        items(static_cast<unsigned char*>(allocate_game_memory(items_size))),
        words(static_cast<std::uint32_t*>(allocate_game_memory(words_size()))),
        record(room::kPoolRecord) {
    // Slots start at varied generations, so that handles use all ten bits.
    for (std::uint32_t i = 0; i < shape.slots; ++i) {
      // With 1024 generations, slot 0 starts at 341 and slot 1 at (693 + 341) % 1024 = 10.
      words[i] = slot_word((i * 0x2B5 + 0x155) % kGenerations, false);
      // The slots come in rising order, so the hint at the end is right and spares a search for
      // each of them.
      free_slots.insert(free_slots.end(), i);
    }
    // Junk goes in first and the known fields over it, so a read of any other field of the record
    // gives a striking value and not a harmless zero.
    for (std::size_t at = 0; at < room::kPoolRecord; at += 4) record.put<std::uint32_t>(at, 0xDEADBEEF);
    record.put<std::uint64_t>(layout::pools::kItems, reinterpret_cast<std::uint64_t>(items));
    record.put<std::uint32_t>(layout::pools::kItemSize, shape.item_size);
    record.put<std::int32_t>(layout::pools::kSlotCount, static_cast<std::int32_t>(shape.slots));
    record.put<std::uint64_t>(layout::pools::kSlotWords, reinterpret_cast<std::uint64_t>(words));
    record.put<std::uint32_t>(layout::pools::kLiveMask, kLiveMask);
  }
  ~Pool() {
    free_game_memory(items, items_size);
    free_game_memory(words, words_size());
  }
  // The destructor frees two raw mappings, which a copy would free a second time.
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::size_t words_size() const { return std::size_t(shape.slots) * sizeof(std::uint32_t); }

  // An item must hold the entity fields that spawn() and the setters write, and a size that is a
  // multiple of 8 keeps the items aligned and the low address bits free for kCarPointerTag.
  static PoolShape checked(PoolShape shape) {
    if (shape.item_size < layout::entity::kFieldsEnd || shape.item_size % 8 != 0)
      misuse("pool items too small or misaligned");
    return shape;
  }

  std::uint64_t address_of(std::uint32_t slot) const {
    return reinterpret_cast<std::uint64_t>(items) + std::uint64_t(slot) * shape.item_size;
  }
  unsigned char* item(std::uint32_t slot) const { return items + std::size_t(slot) * shape.item_size; }

  std::uint8_t kind;
  PoolShape shape;
  std::size_t items_size;
  unsigned char* items;
  std::uint32_t* words;  // in pages of their own, like the items
  Block record;
  std::set<std::uint32_t> free_slots;  // the game fills the lowest free slot first
};

// What the game knows of an entity beyond its fields in the pool item. A
// ped's record, seat and state are built when the game is asked for them.
struct GameModule::EntityState {
  std::uint8_t kind = 0;
  std::uint32_t slot = 0;
  std::uint32_t id_word = 0;
  bool mission = false;
  bool kept = false;
  bool removable = true;
  // When false, the matching lookup answers 0 for this ped although it is alive, as set_lookups()
  // asks.
  bool record_lookup = true;
  bool state_lookup = true;
  std::uint64_t car = 0;  // the car a ped sits in, and its slot
  std::uint32_t car_slot = 0;
  std::uint64_t last_car = 0;  // left behind in the ped's records, as the game does
  // Stays kNoSlot until the ped has left a car, so the seat of a ped that never sat in one names
  // no slot of a pool.
  std::uint32_t last_car_slot = kNoSlot;
  // Which of the two sources admit that the ped is seated: StateOnly hides it from the ped record,
  // RecordOnly from the ped state.
  Seating seating = Seating::Both;
  // These three are made at the first lookup and then kept, so later lookups of the same ped
  // return the same address with fresh contents.
  std::unique_ptr<Block> record;
  std::unique_ptr<Block> seat;
  std::unique_ptr<Block> state;
};

// The game's functions. Each records its call, then answers from the world.
struct Fakes {
  static GameModule& game() { return GameModule::current(); }

  // The call is recorded before a forced answer is looked for, so calls() shows it in either case.
  // The other lookups that can be forced keep the same order.
  static DRELK_HOSTCALL std::uint64_t ped_record_lookup(std::uint32_t id_word) {
    game().record(layout::ped_record::kLookup, {id_word});
    if (auto forced = game().forced_answer(layout::ped_record::kLookup)) return *forced;
    return game().ped_record(id_word);
  }

  static DRELK_HOSTCALL std::uint64_t vehicle_by_index(std::uint32_t index) {
    game().record(layout::vehicles::kByIndex, {index});
    if (auto forced = game().forced_answer(layout::vehicles::kByIndex)) return *forced;
    const auto& pool = *game().pools_[kVehicles];
    // The range is checked before the word is read. An index beyond the pool and a free slot both
    // give 0 without a fault, since asking for them is a fair question.
    if (index >= pool.shape.slots || !live(pool.words[index])) return 0;
    return pool.address_of(index);
  }

  static DRELK_HOSTCALL std::uint64_t ped_state_lookup(std::uint32_t id_word) {
    game().record(layout::ped_state::kLookup, {id_word});
    if (auto forced = game().forced_answer(layout::ped_state::kLookup)) return *forced;
    return game().ped_state(id_word);
  }

  static DRELK_HOSTCALL std::uint64_t player_record_lookup(std::uint32_t id_word) {
    GameModule& g = game();
    g.record(layout::player_record::kLookup, {id_word});
    if (auto forced = g.forced_answer(layout::player_record::kLookup)) return *forced;
    // Without a player player_ is 0, which is no entity's address, so find() gives null. The id
    // word of any other ped is answered with 0 as well.
    const auto* player = g.find(g.player_);
    if (player == nullptr || player->id_word != id_word) return 0;
    return g.player_record_->address();
  }

  static DRELK_HOSTCALL void show_notice(std::uint64_t facility, const char* text) {
    GameModule& g = game();
    g.record(layout::notice::kShow, {facility, reinterpret_cast<std::uint64_t>(text)});
    // The test for 0 is needed on its own: after set_notice_facility(false) the global is 0 too,
    // and a call with 0 would otherwise match it.
    if (facility == 0 || facility != g.read<std::uint64_t>(layout::notice::kFacilityGlobal)) {
      g.fault("show notice: not the notice facility");
    }
    if (text == nullptr) return g.fault("show notice: no text");
    std::string shown(text);
    // A text that is too long is a fault but is still kept in full, so that the test can see what
    // was sent.
    if (shown.size() > layout::notice::kMostBytes) g.fault("show notice: text longer than 250 bytes");
    g.notices_.add(std::move(shown));
  }

  // Answers a plain 0 or 1, unlike the keep and removal tests, whose upper bytes hold noise.
  static DRELK_HOSTCALL std::uint64_t mission_entity_test(std::uint64_t entity) {
    GameModule& g = game();
    g.record(layout::entity::kMissionTest, {entity});
    const auto* state = g.find(entity);
    if (state == nullptr) {
      g.fault("mission-entity test: not a live entity");
      return 0;
    }
    return state->mission ? 1 : 0;
  }

  // Takes an id word and not an address, so it goes through by_id_word_ first. An unknown id word
  // or a ped is a fault, and its answer has a low byte of 0, which reads as "not kept".
  static DRELK_HOSTCALL std::uint64_t keep_vehicle_test(std::uint32_t id_word) {
    GameModule& g = game();
    g.record(layout::vehicles::kKeepTest, {id_word});
    auto found = g.by_id_word_.find(id_word);
    const auto* state = found == g.by_id_word_.end() ? nullptr : g.find(found->second);
    if (state == nullptr || state->kind != kVehicles) {
      g.fault("keep-vehicle test: not the id word of a live vehicle");
      return kTruthNoise;
    }
    // Gives 0xA5A5A501 for a kept car and 0xA5A5A500 for another, so a caller that tests more than
    // the low byte finds both true.
    return kTruthNoise | (state->kept ? 1 : 0);
  }

  static DRELK_HOSTCALL void delete_vehicle(std::uint64_t vehicle, std::uint64_t zero) {
    delete_of_kind(layout::vehicles::kDelete, vehicle, zero, kVehicles, "vehicle");
  }

  static DRELK_HOSTCALL std::uint64_t ped_removal_test(std::uint64_t ped, std::uint64_t a, std::uint64_t b,
                                                       std::uint64_t c, std::uint8_t d, std::uint8_t e,
                                                       std::uint8_t f) {
    GameModule& g = game();
    g.record(layout::peds::kRemovalTest, {ped, a, b, c, d, e, f});
    const auto* state = g.find(ped);
    if (state == nullptr || state->kind != kPeds) {
      g.fault("ped removal test: not a live ped");
      return kTruthNoise;
    }
    // One OR finds any argument that is not 0. The fault does not change the answer, which still
    // comes from the ped's state.
    if ((a | b | c | d | e | f) != 0) g.fault("ped removal test: arguments after the ped not 0");
    return kTruthNoise | (state->removable ? 1 : 0);
  }

  static DRELK_HOSTCALL void delete_ped(std::uint64_t ped, std::uint64_t zero) {
    delete_of_kind(layout::peds::kDelete, ped, zero, kPeds, "ped");
  }

  // The game's delete of a kind: (entity, 0), never the player.
  static void delete_of_kind(std::uint32_t offset, std::uint64_t entity, std::uint64_t zero, std::uint8_t kind,
                             const std::string& noun) {
    // A target that is no live entity of the kind ends the call, as there is nothing to delete.
    // The other two faults are noted and the delete goes on. The player check has to stand before
    // delete_entity(), because erase() sets player_ to 0.
    GameModule& g = game();
    g.record(offset, {entity, zero});
    const std::string what = "delete " + noun + ": ";
    const auto* state = g.find(entity);
    if (state == nullptr || state->kind != kind) return g.fault(what + "not a live " + noun);
    if (zero != 0) g.fault(what + "second argument not 0");
    if (entity == g.player_) g.fault(what + "deleted the player");
    g.delete_entity(entity);
  }

  static DRELK_HOSTCALL std::uint64_t current_activity() {
    GameModule& g = game();
    g.record(layout::activity::kCurrent, {});
    if (auto forced = g.forced_answer(layout::activity::kCurrent)) return *forced;
    return g.has_current_activity_ ? g.current_activity_->address() : 0;
  }

  // Does not wait: a second lock without an unlock between is reported as a fault, where a real
  // lock could hang the test. The slot must be zero on entry, and this fake leaves it unchanged.
  // The state is set even after a fault, so that the unlock that follows is judged on its own.
  static DRELK_HOSTCALL void table_lock(std::uint64_t* slot, std::uint64_t address) {
    GameModule& g = game();
    g.record(layout::activity_table::kLock, {reinterpret_cast<std::uint64_t>(slot), address});
    if (slot == nullptr || *slot != 0) g.fault("table lock: the slot is not a zeroed 8-byte slot");
    if (address != g.base() + layout::activity_table::kLockWord) g.fault("table lock: not the table's lock");
    if (g.table_locked_) g.fault("table lock: already locked");
    g.table_locked_ = true;
  }

  static DRELK_HOSTCALL void table_unlock(std::uint64_t address) {
    GameModule& g = game();
    g.record(layout::activity_table::kUnlock, {address});
    if (address != g.base() + layout::activity_table::kLockWord) g.fault("table unlock: not the table's lock");
    if (!g.table_locked_) g.fault("table unlock: not locked");
    g.table_locked_ = false;
  }

  // A command gets nothing but its context pointer, which does not say which command it is. Each
  // offset therefore has a function of its own, and that passes the offset on.
  template <std::uint32_t Offset>
  static DRELK_HOSTCALL void command(void* context) {
    game().run_command(Offset, context);
  }
};

namespace {

struct FakeEntry {
  std::uint32_t offset;
  const char* name;
  const void* fake;
};

// Takes a function of any signature and gives its address in the one type that the table and
// install() use.
template <class Fn>
const void* fake(Fn* function) {
  return reinterpret_cast<const void*>(function);
}

// The game's functions, by offset; the UI's are in game_ui.cpp.
const FakeEntry kFakes[] = {
    {layout::ped_record::kLookup, "ped record lookup", fake(&Fakes::ped_record_lookup)},
    {layout::vehicles::kByIndex, "vehicle by index", fake(&Fakes::vehicle_by_index)},
    {layout::ped_state::kLookup, "ped state lookup", fake(&Fakes::ped_state_lookup)},
    {layout::player_record::kLookup, "player record lookup", fake(&Fakes::player_record_lookup)},
    {layout::notice::kShow, "show notice", fake(&Fakes::show_notice)},
    {layout::entity::kMissionTest, "mission-entity test", fake(&Fakes::mission_entity_test)},
    {layout::vehicles::kKeepTest, "keep-vehicle test", fake(&Fakes::keep_vehicle_test)},
    {layout::vehicles::kDelete, "delete vehicle", fake(&Fakes::delete_vehicle)},
    {layout::peds::kRemovalTest, "ped removal test", fake(&Fakes::ped_removal_test)},
    {layout::peds::kDelete, "delete ped", fake(&Fakes::delete_ped)},
    {layout::activity::kCurrent, "current activity", fake(&Fakes::current_activity)},
    {layout::activity_table::kLock, "table lock", fake(&Fakes::table_lock)},
    {layout::activity_table::kUnlock, "table unlock", fake(&Fakes::table_unlock)},
    {layout::commands::kSetTrafficCap, "set traffic cap", fake(&Fakes::command<layout::commands::kSetTrafficCap>)},
    {layout::commands::kClearTrafficCap, "clear traffic cap",
     fake(&Fakes::command<layout::commands::kClearTrafficCap>)},
    {layout::commands::kSetParkedCap, "set parked cap", fake(&Fakes::command<layout::commands::kSetParkedCap>)},
    {layout::commands::kClearParkedCap, "clear parked cap", fake(&Fakes::command<layout::commands::kClearParkedCap>)},
};

// The entries of kFakes come first, then the UI's functions. Any other offset, such as one a test
// installed itself, shares the last name, so calls("installed function") can mix several of them.
const char* name_of(std::uint32_t offset) {
  for (const auto& entry : kFakes) {
    if (entry.offset == offset) return entry.name;
  }
  const char* ui_name = ui_function_name(offset);
  return ui_name != nullptr ? ui_name : "installed function";
}

}  // namespace

// The order matters: the pools and records must exist before the setters that write into them, and
// the UI comes last because it is handed this module and should find it complete. Building a
// second module makes that one current for all fakes.
GameModule::GameModule(const WorldShape& shape) : region_(static_cast<unsigned char*>(allocate_game_memory(kSize))) {
  g_current = this;
  for (const auto& entry : kFakes) install(entry.offset, entry.fake);
  for (int kind = 0; kind < kKinds; ++kind) {
    // Pools are added in the order of their kinds, because the rest of the code uses the kind as
    // the index into pools_.
    pools_.push_back(std::make_unique<Pool>(static_cast<std::uint8_t>(kind), shape.pools[kind]));
    // The global holds the address of the pool's record, so a reader takes two steps: from the
    // global to the record, then from the record to the items and words.
    write<std::uint64_t>(layout::pools::kGlobals[kind], pools_.back()->record.address());
  }
  player_record_ = std::make_unique<Block>(room::kPlayerRecord);
  notice_facility_ = std::make_unique<Block>(0x40);
  set_notice_facility(true);
  // A quiet moment of free roaming: every activity record lets the world be thinned.
  for (int i = 0; i < 3; ++i) {
    activity_records_[i] = std::make_unique<Block>(room::kActivityRecord);
    set_activity_record(i, layout::activity::kFreeRoaming, 0);
  }
  current_activity_ = std::make_unique<Block>(room::kActivityRecord);
  set_current_activity(layout::activity::kFreeRoaming);
  activity_table_ = std::make_unique<Block>(room::kActivityTable);
  activity_groups_ = std::make_unique<Block>(layout::activity_table::kGroupSize * kGroupCapacity);
  activity_table_->put<std::uint64_t>(layout::activity_table::kGroups, activity_groups_->address());
  write<std::uint64_t>(layout::activity_table::kGlobal, activity_table_->address());
  // Writes into both the groups and the table, so the two blocks must be there by now. It also
  // marks the slots empty, which zeroed control bytes would not do.
  clear_activities();
  ui_ = std::make_unique<GameUi>(*this);
}

GameModule::~GameModule() {
  // The UI was given a reference to this module, so it goes while the module's block is still
  // mapped.
  ui_.reset();
  free_game_memory(region_, kSize);
  // If a newer module has taken over, its pointer is left alone.
  if (g_current == this) g_current = nullptr;
}

GameModule& GameModule::current() {
  if (g_current == nullptr) misuse("a game function was called with no game module");
  return *g_current;
}

void GameModule::link(drelk_link_table& table) const {
  table.game_base = base();
  table.game_timestamp = kGameTimestamp;
}

void GameModule::install(std::uint32_t offset, const void* fake) {
  // A stub is 12 bytes long, so the last offset that fits is kSize - 12.
  if (offset > kSize - 12) misuse("a function offset outside the module");
  // mov rax, imm64; jmp rax
  unsigned char stub[12] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
  std::uint64_t target = reinterpret_cast<std::uint64_t>(fake);
  // The target address fills bytes 2 to 9, between the two instructions. The jump leaves the
  // arguments and the return address as they are, so the fake returns straight to the caller.
  // Installing again at the same offset replaces the earlier stub.
  std::memcpy(stub + 2, &target, sizeof target);
  std::memcpy(region_ + offset, stub, sizeof stub);
}

// The world.

Entity GameModule::spawn(std::uint8_t kind, Vec3 at, unsigned population) {
  Pool& pool = *pools_[kind];
  if (pool.free_slots.empty()) misuse("an entity pool is full");
  std::uint32_t slot = *pool.free_slots.begin();
  pool.free_slots.erase(pool.free_slots.begin());
  // The generation moves on at each spawn and not at the delete, so a handle to the slot's last
  // entity no longer fits. Slot 0 starts at 341, its first entity gets 342 and the next one there
  // 343; after 1023 comes 0.
  std::uint32_t generation = (generation_of(pool.words[slot]) + 1) % kGenerations;
  pool.words[slot] = slot_word(generation, true);
  // Wipes what the slot's last entity left and makes unknown fields stand out. It must come before
  // the fields are written.
  std::memset(pool.item(slot), kItemFill, pool.shape.item_size);
  auto state = std::make_unique<EntityState>();
  state->kind = kind;
  state->slot = slot;
  state->id_word = next_id_word_++;
  std::memcpy(pool.item(slot) + layout::entity::kIdWord, &state->id_word, 4);
  std::uint64_t address = pool.address_of(slot);
  by_id_word_[state->id_word] = address;
  // Both maps must know the entity before move_to() and set_population() run, since they pass
  // through state_of(), which looks it up.
  entities_[address] = std::move(state);
  Entity entity = entity_at(kind, slot);
  move_to(entity, at);
  set_population(entity, population);
  return entity;
}

// Reads the slot as it stands and does not ask whether it is live; callers pass slots they know to
// be in use. The handle is the generation above the slot number, without the live bits and the
// noise of the slot word.
Entity GameModule::entity_at(std::uint8_t kind, std::uint32_t slot) const {
  const Pool& pool = *pools_[kind];
  Entity entity;
  entity.kind = kind;
  entity.slot = slot;
  entity.address = pool.address_of(slot);
  entity.handle = (generation_of(pool.words[slot]) << kGenerationShift) | slot;
  std::memcpy(&entity.id_word, pool.item(slot) + layout::entity::kIdWord, 4);
  return entity;
}

// Takes an entity out of the world without recording a call or running the test's delete action.
// An address that is not known is ignored. The item's bytes stay as they were until the slot is
// used again.
void GameModule::erase(std::uint64_t address) {
  auto found = entities_.find(address);
  if (found == entities_.end()) return;
  EntityState& state = *found->second;
  Pool& pool = *pools_[state.kind];
  // Keeps the generation and changes just the live bits; the next spawn() raises it.
  pool.words[state.slot] = slot_word(generation_of(pool.words[state.slot]), false);
  pool.free_slots.insert(state.slot);
  // Peds in a deleted car must not stay seated. leave_car() changes their states and not the map,
  // so it can be called inside this loop.
  if (state.kind == kVehicles) {
    for (auto& [ped_address, ped] : entities_) {
      if (ped->car == address) leave_car(*ped);
    }
  }
  if (address == player_) {
    player_ = 0;
    write<std::uint64_t>(layout::player::kPedGlobal, 0);
  }
  // `state` belongs to the entry that the next line destroys, so its id word has to be used before
  // that.
  by_id_word_.erase(state.id_word);
  entities_.erase(found);
}

// The game's own delete: the entity goes, then the game does what a test
// asked of it at a delete.
void GameModule::delete_entity(std::uint64_t address) {
  // `address` must be that of a live entity. The copy is made before erase() because the state is
  // gone afterwards.
  const EntityState& state = *find(address);
  Entity deleted = entity_at(state.kind, state.slot);
  erase(address);
  // Runs once the entity is gone and its slot is free, so the action may spawn a new entity into
  // the same slot at once.
  if (on_delete_) on_delete_(deleted);
}

// Gives a pool new memory while slots and generations stay the same. Handles therefore keep their
// meaning and addresses do not: an Entity taken before the move counts as gone in alive(), and a
// test must fetch it again with entities() or player().
void GameModule::move_pool(std::uint8_t kind) {
  std::unique_ptr<Pool>& old = pools_[kind];
  // The new pool is mapped while the old one still exists, so the addresses are sure to differ.
  auto moved = std::make_unique<Pool>(kind, old->shape);
  std::memcpy(moved->items, old->items, old->items_size);
  std::memcpy(moved->words, old->words, old->words_size());
  moved->free_slots = old->free_slots;
  // The map is keyed by address, so the entries are moved into a new map under their new keys.
  // Entities of other kinds keep theirs.
  std::unordered_map<std::uint64_t, std::unique_ptr<EntityState>> rekeyed;
  for (auto& [address, state] : entities_) {
    std::uint64_t now = state->kind == kind ? moved->address_of(state->slot) : address;
    if (address == player_) player_ = now;
    by_id_word_[state->id_word] = now;
    rekeyed[now] = std::move(state);
  }
  entities_ = std::move(rekeyed);
  if (kind == kVehicles) {
    // Peds hold the addresses of cars, which are worked out anew from the slots kept beside them.
    // This covers the car left behind too, so the old pointer in a ped's state lies in the new
    // pool.
    for (auto& [address, ped] : entities_) {
      if (ped->car != 0) ped->car = moved->address_of(ped->car_slot);
      if (ped->last_car != 0 && ped->last_car_slot != kNoSlot) ped->last_car = moved->address_of(ped->last_car_slot);
    }
  }
  if (kind == kPeds && player_ != 0) write<std::uint64_t>(layout::player::kPedGlobal, player_);
  write<std::uint64_t>(layout::pools::kGlobals[kind], moved->record.address());
  old = std::move(moved);  // the old pool's memory goes back to the system
}

GameModule::EntityState* GameModule::find(std::uint64_t address) {
  auto found = entities_.find(address);
  return found == entities_.end() ? nullptr : found->second.get();
}

const GameModule::EntityState* GameModule::find(std::uint64_t address) const {
  auto found = entities_.find(address);
  return found == entities_.end() ? nullptr : found->second.get();
}

// The gate for all setters that take an Entity. alive() compares slot, address and generation, so
// an outdated Entity ends the program here and does not change whatever now uses its slot.
GameModule::EntityState& GameModule::state_of(const Entity& entity) {
  if (!alive(entity)) misuse("the entity is gone");
  return *find(entity.address);
}

const GameModule::EntityState& GameModule::state_of(const Entity& entity) const {
  if (!alive(entity)) misuse("the entity is gone");
  return *find(entity.address);
}

Entity GameModule::spawn_player(Vec3 at) {
  // The old player goes first, which also frees its slot, so this works in a ped pool that was
  // full.
  if (player_ != 0) erase(player_);
  Entity player = spawn(kPeds, at, kPlayerPopulation);
  player_ = player.address;
  write<std::uint64_t>(layout::player::kPedGlobal, player_);
  set_wanted_level(0);
  return player;
}

std::optional<Entity> GameModule::player() const {
  const EntityState* state = find(player_);
  if (state == nullptr) return std::nullopt;
  return entity_at(kPeds, state->slot);
}

void GameModule::remove_player() {
  if (player_ != 0) erase(player_);
  write<std::uint64_t>(layout::player::kPedGlobal, 0);
}

Entity GameModule::spawn_ped(Vec3 at, unsigned population) { return spawn(kPeds, at, population); }

Entity GameModule::spawn_car(Vec3 at, unsigned population) { return spawn(kVehicles, at, population); }

namespace {
// The angle runs from the x axis towards the y axis: with distance 10, 0 degrees gives x + 10 and
// 90 degrees gives y + 10. The height stays that of the centre.
Vec3 around(Vec3 centre, float distance, float degrees) {
  double radians = degrees * 3.14159265358979323846 / 180.0;
  return {static_cast<float>(centre.x + distance * std::cos(radians)),
          static_cast<float>(centre.y + distance * std::sin(radians)), centre.z};
}
}  // namespace

Entity GameModule::spawn_ped_near_player(float distance, float degrees) {
  if (!player()) misuse("no player to spawn around");
  return spawn_ped(around(position(*player()), distance, degrees));
}

Entity GameModule::spawn_car_near_player(float distance, float degrees) {
  if (!player()) misuse("no player to spawn around");
  return spawn_car(around(position(*player()), distance, degrees));
}

void GameModule::remove(const Entity& entity) {
  // Called for its check alone: erase() would pass over an entity that is already gone, and here
  // that ends the program.
  state_of(entity);
  erase(entity.address);
}

// Kind and slot are checked before they are used as indexes. A live word is not enough: the
// generation must match too, or a new entity in the same slot would pass for the old one.
bool GameModule::alive(const Entity& entity) const {
  if (entity.kind >= kKinds) return false;
  const Pool& pool = *pools_[entity.kind];
  if (entity.slot >= pool.shape.slots || entity.address != pool.address_of(entity.slot)) return false;
  std::uint32_t word = pool.words[entity.slot];
  return live(word) && (generation_of(word) << kGenerationShift | entity.slot) == entity.handle;
}

std::vector<Entity> GameModule::entities(std::uint8_t kind) const {
  std::vector<Entity> list;
  const Pool& pool = *pools_[kind];
  for (std::uint32_t slot = 0; slot < pool.shape.slots; ++slot) {
    if (live(pool.words[slot])) list.push_back(entity_at(kind, slot));
  }
  return list;
}

std::size_t GameModule::count(std::uint8_t kind) const {
  const Pool& pool = *pools_[kind];
  // Works without reading the slot words, and so depends on free_slots agreeing with them.
  return pool.shape.slots - pool.free_slots.size();
}

void GameModule::move_to(const Entity& entity, Vec3 at) {
  auto sector_of = [](float value) -> std::int16_t {
    // Casting a value that does not fit to 16 bits would be undefined. Sector 0 is used instead
    // and the whole value, even NaN or infinity, ends up in the offset, so tests can place
    // entities at such positions.
    if (!std::isfinite(value)) return 0;
    // Rounding down keeps the offset from being negative: a coordinate a quarter sector below zero
    // gives sector -1 and an offset of three quarters of a sector.
    double sector = std::floor(value / layout::entity::kSectorSize);
    if (sector < -32768 || sector > 32767) return 0;
    return static_cast<std::int16_t>(sector);
  };
  std::int16_t sx = sector_of(at.x);
  std::int16_t sy = sector_of(at.y);
  // The subtraction is done in double, so that a sector far out does not cost the offset precision
  // before it is stored as a float.
  set_position_fields(entity, sx, static_cast<float>(at.x - double(sx) * layout::entity::kSectorSize), sy,
                      static_cast<float>(at.y - double(sy) * layout::entity::kSectorSize), at.z);
}

Vec3 GameModule::position(const Entity& entity) const {
  state_of(entity);
  const unsigned char* item = pools_[entity.kind]->item(entity.slot);
  // The second argument just names the type to read; its value is overwritten.
  auto field = [item](std::size_t offset, auto value) {
    std::memcpy(&value, item + offset, sizeof value);
    return value;
  };
  return {field(layout::entity::kSectorX, std::int16_t()) * layout::entity::kSectorSize +
              field(layout::entity::kOffsetX, 0.0f),
          field(layout::entity::kSectorY, std::int16_t()) * layout::entity::kSectorSize +
              field(layout::entity::kOffsetY, 0.0f),
          field(layout::entity::kZ, 0.0f)};
}

// Writes the fields as given, without checking that the offset lies within a sector, so a test can
// set combinations that move_to() would not produce.
void GameModule::set_position_fields(const Entity& entity, std::int16_t sector_x, float offset_x, std::int16_t sector_y,
                                     float offset_y, float z) {
  state_of(entity);
  unsigned char* item = pools_[entity.kind]->item(entity.slot);
  std::memcpy(item + layout::entity::kSectorX, &sector_x, 2);
  std::memcpy(item + layout::entity::kOffsetX, &offset_x, 4);
  std::memcpy(item + layout::entity::kSectorY, &sector_y, 2);
  std::memcpy(item + layout::entity::kOffsetY, &offset_y, 4);
  std::memcpy(item + layout::entity::kZ, &z, 4);
}

void GameModule::set_population(const Entity& entity, unsigned type) {
  state_of(entity);
  // The type is cut to its own bits before the shift, and the bits around it are noise, so the
  // library has to shift and mask to get it back.
  std::uint32_t word =
      kPopulationNoise | ((type & layout::entity::kPopulationBits) << layout::entity::kPopulationShift);
  std::memcpy(pools_[entity.kind]->item(entity.slot) + layout::entity::kPopulationWord, &word, 4);
}

void GameModule::set_mission(const Entity& entity, bool mission) { state_of(entity).mission = mission; }

void GameModule::set_kept(const Entity& car, bool kept) { state_of(car).kept = kept; }

void GameModule::set_removable(const Entity& ped, bool removable) { state_of(ped).removable = removable; }

void GameModule::set_lookups(const Entity& ped, bool record, bool state) {
  EntityState& ped_state = state_of(ped);
  ped_state.record_lookup = record;
  ped_state.state_lookup = state;
}

// Changes the ped's state alone. The seat and the ped state that the library reads are written at
// its next lookup, so an address it got earlier shows the change after that.
void GameModule::put_in_car(const Entity& ped, const Entity& car, Seating seating) {
  if (ped.kind != kPeds || car.kind != kVehicles) misuse("only a ped sits in a car");
  EntityState& state = state_of(ped);
  state.car = car.address;
  state.car_slot = car.slot;
  state.seating = seating;
}

void GameModule::take_out_of_car(const Entity& ped) { leave_car(state_of(ped)); }

void GameModule::leave_car(EntityState& ped) {
  // Without this return, leaving twice would replace the last car with 0.
  if (ped.car == 0) return;
  ped.last_car = ped.car;
  ped.last_car_slot = ped.car_slot;
  ped.car = 0;
}

std::optional<Entity> GameModule::car_of(const Entity& ped) const {
  const EntityState* car = find(state_of(ped).car);
  if (car == nullptr) return std::nullopt;
  return entity_at(kVehicles, car->slot);
}

void GameModule::set_wanted_level(std::int32_t level) {
  player_record_->put(layout::player_record::kWantedLevel, level);
}

std::uint64_t GameModule::pool_address(std::uint8_t kind) const { return pools_[kind]->record.address(); }

// Makes a lookup give the set value whatever its argument, be it 0 or an address that cannot be
// read; no value brings back the answer from the world. The five offsets are those whose fakes ask
// forced_answer().
void GameModule::force_answer(std::uint32_t offset, std::optional<std::uint64_t> address) {
  if (offset != layout::ped_record::kLookup && offset != layout::ped_state::kLookup &&
      offset != layout::player_record::kLookup && offset != layout::vehicles::kByIndex &&
      offset != layout::activity::kCurrent) {
    misuse("only the game's lookups can be made to answer anything");
  }
  if (address) {
    forced_answers_[offset] = *address;
  } else {
    forced_answers_.erase(offset);
  }
}

// An optional, because 0 is itself an answer that can be forced and must differ from "not forced".
std::optional<std::uint64_t> GameModule::forced_answer(std::uint32_t offset) const {
  auto found = forced_answers_.find(offset);
  if (found == forced_answers_.end()) return std::nullopt;
  return found->second;
}

// The ped's record with its seat, as the game would answer right now.
std::uint64_t GameModule::ped_record(std::uint32_t id_word) {
  auto found = by_id_word_.find(id_word);
  EntityState* ped = found == by_id_word_.end() ? nullptr : find(found->second);
  if (ped == nullptr || ped->kind != kPeds || !ped->record_lookup) return 0;
  if (!ped->record) {
    ped->record = std::make_unique<Block>(room::kPedRecord, kItemFill);
    ped->seat = std::make_unique<Block>(room::kSeat, kItemFill);
    ped->record->put<std::uint64_t>(layout::ped_record::kSeat, ped->seat->address());
  }
  bool seated = ped->car != 0 && ped->seating != Seating::StateOnly;
  // After the ped gets out, the index still names its last car while the flag is clear. A reader
  // that skips the flag would think the ped still seated.
  std::uint32_t index = ped->car != 0 ? ped->car_slot : ped->last_car_slot;
  ped->seat->put<std::uint8_t>(layout::seat::kFlags, kSeatFlagNoise | (seated ? layout::seat::kInVehicle : 0));
  ped->seat->put<std::uint32_t>(layout::seat::kVehicleIndex, index);
  return ped->record->address();
}

std::uint64_t GameModule::ped_state(std::uint32_t id_word) {
  auto found = by_id_word_.find(id_word);
  EntityState* ped = found == by_id_word_.end() ? nullptr : find(found->second);
  if (ped == nullptr || ped->kind != kPeds || !ped->state_lookup) return 0;
  if (!ped->state) ped->state = std::make_unique<Block>(room::kPedState, kItemFill);
  bool seated = ped->car != 0 && ped->seating != Seating::RecordOnly;
  // The same trap as in the seat, with an address in place of an index: the pointer to the last
  // car stays, and only the flag tells that the ped has left it.
  std::uint64_t car = ped->car != 0 ? ped->car : ped->last_car;
  ped->state->put<std::uint8_t>(layout::ped_state::kFlags,
                                kStateFlagNoise | (seated ? layout::ped_state::kInVehicle : 0));
  // The tag goes on a real address: a car at 0x7000 is stored as 0x7005. No car stays a plain 0,
  // so a test for null works before the mask is applied.
  ped->state->put<std::uint64_t>(layout::ped_state::kVehicle, car != 0 ? car | kCarPointerTag : 0);
  return ped->state->address();
}

// Notices.

void GameModule::set_notice_facility(bool present) {
  write<std::uint64_t>(layout::notice::kFacilityGlobal, present ? notice_facility_->address() : 0);
}

std::vector<std::string> GameModule::notices() const { return notices_.all(); }

// Activity.

void GameModule::set_activity_record(int index, std::uint32_t state, std::uint8_t flag) {
  Block& record = *activity_records_[index];
  record.put(layout::activity::kState, state);
  record.put(layout::activity::kFlag, flag);
  // Also brings back a record that remove_activity_record() took away, as that clears just the
  // global and leaves the block in place.
  write<std::uint64_t>(layout::activity::kRecordGlobals[index], record.address());
}

void GameModule::remove_activity_record(int index) { write<std::uint64_t>(layout::activity::kRecordGlobals[index], 0); }

void GameModule::set_current_activity(std::optional<std::uint32_t> state) {
  has_current_activity_ = state.has_value();
  // With no state the block keeps its old one, but the fake answers 0 and so does not give it out.
  if (state) current_activity_->put(layout::activity::kState, *state);
}

// Adds one entry at the first unused place, filling group after group. Without a flag record the
// value's pointer to it stays 0, since the block starts zeroed.
void GameModule::add_activity(std::uint8_t flags, std::uint32_t kind, bool has_flag_record) {
  if (activity_entries_ == layout::activity_table::kGroupSlots * kGroupCapacity) misuse("the activity table is full");
  std::size_t group = activity_entries_ / layout::activity_table::kGroupSlots;
  std::size_t slot = activity_entries_ % layout::activity_table::kGroupSlots;
  auto value = std::make_unique<Block>(room::kActivityValue);
  value->put(layout::activity_value::kKind, kind);
  if (has_flag_record) {
    auto flag_record = std::make_unique<Block>(room::kFlagRecord);
    flag_record->put(layout::activity_value::kFlags, flags);
    value->put<std::uint64_t>(layout::activity_value::kFlagRecord, flag_record->address());
    activity_values_.push_back(std::move(flag_record));
  }
  std::size_t at = group * layout::activity_table::kGroupSize;
  // The mask keeps the control byte between 0 and 127, which marks the slot as taken. Entry 5 gets
  // (5 * 37) & 0x7F = 185 - 128 = 57.
  activity_groups_->put<std::uint8_t>(at + slot, static_cast<std::uint8_t>((activity_entries_ * 37) & 0x7F));
  // An entry's place is the start of its group, past the control bytes, then one entry size for
  // each slot before it.
  std::size_t entry = at + layout::activity_table::kGroupEntries + slot * layout::activity_table::kEntrySize;
  activity_groups_->put<std::uint64_t>(entry + layout::activity_table::kEntryKey, 0x5EED0000u + activity_entries_);
  activity_groups_->put<std::uint64_t>(entry + layout::activity_table::kEntryValue, value->address());
  activity_values_.push_back(std::move(value));
  ++activity_entries_;
  // The count covers the groups in use, so a reader need not look at the unused ones behind them.
  activity_table_->put<std::uint32_t>(layout::activity_table::kGroupCount, static_cast<std::uint32_t>(group + 1));
}

void GameModule::clear_activities() {
  // The bytes at the head of each group become empty marks and the rest zeros. This comes before
  // the values are freed, so the table holds no pointers to freed blocks.
  for (std::size_t at = 0; at < layout::activity_table::kGroupSize * kGroupCapacity; ++at) {
    activity_groups_->put<std::uint8_t>(
        at, at % layout::activity_table::kGroupSize < layout::activity_table::kGroupEntries ? kEmptyControl : 0);
  }
  activity_values_.clear();
  activity_entries_ = 0;
  // An empty table still has one group, in which all slots are marked empty.
  activity_table_->put<std::uint32_t>(layout::activity_table::kGroupCount, 1);
}

std::uint64_t GameModule::activity_table_address() const { return activity_table_->address(); }

bool GameModule::table_locked() const { return table_locked_; }

// Script commands.

void GameModule::run_command(std::uint32_t offset, void* context_pointer) {
  // The block a command is called with, read field by field in this order, so the order and the
  // sizes must stay as they are.
  struct Context {
    std::uint64_t* args;
    std::uint64_t* result;
    std::uint32_t count;
    std::uint32_t zero;
  };
  if (context_pointer == nullptr) {
    record(offset, {});
    return fault(std::string(name_of(offset)) + ": no command context");
  }
  Context context;
  std::memcpy(&context, context_pointer, sizeof context);
  std::string name = name_of(offset);
  // The count is checked before the slots are copied, so a wild count cannot make the copy below
  // run far past the caller's area. Such a call is still recorded, with no arguments.
  if (context.args == nullptr || context.count > layout::commands::kMostArgs) {
    record(offset, {});
    return fault(name + (context.args == nullptr ? ": no argument slots" : ": more than 32 arguments"));
  }
  std::vector<std::uint64_t> slots(context.args, context.args + context.count);
  record(offset, slots);
  // Looks at the first slot although the count is 0, so a caller without arguments must still pass
  // an area of at least one zeroed slot.
  if (context.count == 0 && context.args[0] != 0) fault(name + ": the slot area is not zeroed");
  if (context.zero != 0) fault(name + ": the last field is not 0");
  if (context.result == nullptr) {
    fault(name + ": no result area");
  } else {
    // The result area is checked and not written. The loop stops at the first byte that is not 0,
    // which keeps it to one fault a call.
    unsigned char result[layout::commands::kResultBytes];
    std::memcpy(result, context.result, sizeof result);
    for (unsigned char byte : result) {
      if (byte != 0) {
        fault(name + ": the result area is not zeroed");
        break;
      }
    }
  }
  // The four commands come down to two choices: set or clear, and the traffic cap or the parked
  // cap.
  bool sets = offset == layout::commands::kSetTrafficCap || offset == layout::commands::kSetParkedCap;
  std::optional<float>& cap = offset == layout::commands::kSetTrafficCap || offset == layout::commands::kClearTrafficCap
                                  ? traffic_cap_
                                  : parked_cap_;
  if (!sets) {
    if (!slots.empty()) fault(name + ": a clear command takes no argument");
    cap.reset();
    return;
  }
  // Without exactly one argument it is unclear what to set, so the cap stays as it was. Stray
  // upper bits are a fault too, but the value is still taken from the lower half.
  if (slots.size() != 1) return fault(name + ": a set command takes one argument");
  if (slots[0] >> 32 != 0) fault(name + ": the upper half of a float slot is not 0");
  // A float travels as its bit pattern, not as a converted number: 0.5 arrives as 0x3F000000.
  std::uint32_t bits = static_cast<std::uint32_t>(slots[0]);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  cap = value;
}

std::optional<float> GameModule::traffic_cap() const { return traffic_cap_; }

std::optional<float> GameModule::parked_cap() const { return parked_cap_; }

// Keyboard.

void GameModule::set_game_key(std::uint8_t virtual_key, bool down) {
  // Writes into the half of the buffer that the index selects at this moment. If the index changes
  // while a key is held, the other half does not know of the key, and releasing it then leaves the
  // first half set.
  set_keyboard_byte(read<std::int32_t>(layout::keyboard::kHalfIndex) & 1, virtual_key, down ? 0x80 : 0);
}

void GameModule::set_keyboard_half(std::int32_t index) { write(layout::keyboard::kHalfIndex, index); }

void GameModule::set_keyboard_byte(int half, std::uint8_t virtual_key, std::uint8_t value) {
  // The buffer is two halves of 256 bytes, one byte a key. Half 1 and key 0x11 give kBuffer + 256
  // + 17.
  write<std::uint8_t>(layout::keyboard::kBuffer + (half & 1) * 256 + virtual_key, value);
}

// What the game received.

void GameModule::record(std::uint32_t offset, std::initializer_list<std::uint64_t> args) {
  record(offset, args.begin(), args.size());
}

void GameModule::record(std::uint32_t offset, const std::vector<std::uint64_t>& args) {
  record(offset, args.data(), args.size());
}

// The first kInPlace arguments are copied into the call itself and those beyond them into `rest`.
// With fewer arguments `rest` stays empty.
GameModule::KeptCall::KeptCall(std::uint32_t offset, const std::uint64_t* args, std::size_t count)
    : offset(offset), count(static_cast<std::uint32_t>(count)) {
  std::size_t in_place = std::min(count, kInPlace);
  std::copy(args, args + in_place, first.begin());
  rest.assign(args + in_place, args + count);
}

void GameModule::record(std::uint32_t offset, const std::uint64_t* args, std::size_t count) {
  // The call is built inside the list under its guard, so fakes may record from several threads at
  // once.
  calls_.emplace(offset, args, count);
}

GameCall GameModule::given_out(const KeptCall& kept) {
  GameCall call{name_of(kept.offset), kept.offset, {}};
  // `count` is the full number of arguments, so it is limited to what `first` can hold; the rest
  // follows in order. The name is looked up here and not at the time of the call, which leaves
  // recording with less to do.
  std::size_t in_place = std::min<std::size_t>(kept.count, KeptCall::kInPlace);
  call.args.assign(kept.first.begin(), kept.first.begin() + in_place);
  call.args.insert(call.args.end(), kept.rest.begin(), kept.rest.end());
  return call;
}

// Notes the fault and returns, so a fake can go on and one call may leave several faults.
void GameModule::fault(std::string text) { faults_.add(std::move(text)); }

std::vector<GameCall> GameModule::calls() const {
  std::vector<GameCall> out;
  // Works on a copy, so names are looked up and argument lists built after the list's guard has
  // been released.
  for (const KeptCall& kept : calls_.all()) out.push_back(given_out(kept));
  return out;
}

std::vector<GameCall> GameModule::calls(const std::string& name) const {
  std::vector<GameCall> out;
  // The test on the name runs while the list is guarded, so it must not record a call itself.
  for (const KeptCall& kept : calls_.where([&name](const KeptCall& call) { return name_of(call.offset) == name; })) {
    out.push_back(given_out(kept));
  }
  return out;
}

// Leaves the faults in place, so one from before the clear still shows up in faults().
void GameModule::clear_calls() { calls_.clear(); }

std::vector<std::string> GameModule::faults() const { return faults_.all(); }

}  // namespace testbench
