#pragma once
// The simulated game module: one region of the game's size in which the
// library finds the game's globals and functions at their offsets. Functions
// are 12-byte jump stubs into C++ fakes with the Windows x64 convention; each
// fake records its calls. Around them lives a small world a test plays with:
// entity pools, the player, cars with peds inside, the wanted level, the
// notice, the activity state and the game's keyboard buffer.
//
// Written from the game's side. Where the game keeps what (its offsets and
// record layouts) is the build's layout file, shared with the library:
// drelk-rt/game_layout.h. What the game answers and what it checks of each
// call are the bench's own.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drelk-rt/base/link.h"
#include "drelk-rt/game_layout.h"
#include "testbench/non_copyable.h"
#include "testbench/recorded.h"

namespace testbench {

class GameUi;

inline constexpr std::uint32_t kGameTimestamp = drelk::kKnownGameTimestamp;
inline constexpr std::uint8_t kPeds = 0;
inline constexpr std::uint8_t kVehicles = 1;
inline constexpr int kKinds = 5;

// Slot words: both live bits set while the slot holds an entity, generation in
// bits 17 to 26. A freed slot keeps one live bit, so that a test of "any live
// bit" instead of "every live bit" sees ghosts.
inline constexpr std::uint32_t kLiveMask = 0xC0000000;
inline constexpr int kGenerationShift = drelk::layout::pools::kGenerationShift;
inline constexpr std::uint32_t kGenerations = (drelk::layout::pools::kGenerationBits >> kGenerationShift) + 1;

// Population types the game gives its entities; 1 to 5 are ambient.
inline constexpr unsigned kAmbientPopulation = 4;
inline constexpr unsigned kPlayerPopulation = 1;  // counts as ambient: only explicit player checks spare it
inline constexpr unsigned kMissionPopulation = 7;

struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;
};

// An entity as the game knows it; `handle` is the handle the library must compute.
struct Entity {
  std::uint8_t kind = 0;
  std::uint32_t slot = 0;
  std::uint64_t address = 0;
  std::uint32_t handle = 0;
  std::uint32_t id_word = 0;
  bool operator==(const Entity&) const = default;
};

// One call the game received. Arguments in order; a script command's are its
// argument slots.
struct GameCall {
  std::string name;
  std::uint32_t offset = 0;
  std::vector<std::uint64_t> args;
};

// Through which lookups the game tells that a ped sits in a car.
enum class Seating { Both, RecordOnly, StateOnly };

struct PoolShape {
  std::uint32_t slots = 256;
  std::uint32_t item_size = 0x100;
};

struct WorldShape {
  PoolShape pools[kKinds] = {{256, 0x150}, {256, 0x1A0}, {64, 0x100}, {64, 0x100}, {64, 0x100}};
};

class GameModule : NonCopyable {
 public:
  static constexpr std::uint32_t kSize = 0xAC00000;

  explicit GameModule(const WorldShape& shape = {});
  ~GameModule();

  // The module whose fakes currently answer.
  static GameModule& current();

  // The module's base address, as the host writes it into the LinkTable.
  std::uint64_t base() const { return reinterpret_cast<std::uint64_t>(region_); }
  // The host's part: base address and build stamp into `table`.
  void link(drelk_link_table& table) const;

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

  // Lays out a jump stub at `offset` into `fake`, a function with the Windows
  // x64 convention. The game's own fakes are laid out by the constructor.
  void install(std::uint32_t offset, const void* fake);

  // The world.
  Entity spawn_player(Vec3 at = {});
  std::optional<Entity> player() const;
  // The game leaves the world (back to the menu): no player-ped pointer.
  void remove_player();
  Entity spawn_ped(Vec3 at, unsigned population = kAmbientPopulation);
  Entity spawn_car(Vec3 at, unsigned population = kAmbientPopulation);
  // At `distance` metres from the player, `degrees` counter-clockwise from +x.
  Entity spawn_ped_near_player(float distance, float degrees = 0);
  Entity spawn_car_near_player(float distance, float degrees = 0);
  // The game despawns an entity on its own.
  void remove(const Entity& entity);
  bool alive(const Entity& entity) const;
  std::vector<Entity> entities(std::uint8_t kind) const;
  std::size_t count(std::uint8_t kind) const;

  void move_to(const Entity& entity, Vec3 at);
  Vec3 position(const Entity& entity) const;
  // Stores the position fields as given (for sectors and non-finite offsets).
  void set_position_fields(const Entity& entity, std::int16_t sector_x, float offset_x, std::int16_t sector_y,
                           float offset_y, float z);
  void set_population(const Entity& entity, unsigned type);
  void set_mission(const Entity& entity, bool mission);
  // Whether the game's keep-vehicle test holds on to this car.
  void set_kept(const Entity& car, bool kept);
  // What the game's ped removal test answers for this ped.
  void set_removable(const Entity& ped, bool removable);
  // Whether the ped's record and its state can be looked up at all.
  void set_lookups(const Entity& ped, bool record, bool state);

  // The car may be one that is gone: the ped's records then still name it.
  void put_in_car(const Entity& ped, const Entity& car, Seating seating = Seating::Both);
  void take_out_of_car(const Entity& ped);
  std::optional<Entity> car_of(const Entity& ped) const;

  // The player's wanted level, stored as given (the game knows no bounds).
  void set_wanted_level(std::int32_t level);

  // The pool record of a kind in game memory, for tests that bend it.
  std::uint64_t pool_address(std::uint8_t kind) const;

  // A game whose own delete pulls memory away: `hook` runs inside each of the
  // game's delete functions, right after the entity is gone.
  void on_delete(std::function<void(const Entity& deleted)> hook) { on_delete_ = std::move(hook); }
  // The game moves a pool: new items, slot words and record, the entities
  // kept in their slots, and the old pool's memory given back to the system.
  void move_pool(std::uint8_t kind);

  // A broken game: the lookup at `offset` (ped record, ped state, player
  // record, vehicle by index or current activity) answers `address` whatever
  // it is asked; nullopt gives the game's own answers back.
  void force_answer(std::uint32_t offset, std::optional<std::uint64_t> address);

  // On-screen notices.
  void set_notice_facility(bool present);
  std::vector<std::string> notices() const;

  // Activity: the three records, the current activity and the activity table.
  void set_activity_record(int index, std::uint32_t state, std::uint8_t flag);
  void remove_activity_record(int index);
  void set_current_activity(std::optional<std::uint32_t> state);
  // Adds an entry to the activity table; `has_flag_record` false leaves its flag record out.
  void add_activity(std::uint8_t flags, std::uint32_t kind, bool has_flag_record = true);
  void clear_activities();
  std::uint64_t activity_table_address() const;
  bool table_locked() const;

  // The density caps the game holds, set and cleared by script commands.
  std::optional<float> traffic_cap() const;
  std::optional<float> parked_cap() const;

  // The game's keyboard double buffer: a key in the half in use, or any byte.
  void set_game_key(std::uint8_t virtual_key, bool down);
  void set_keyboard_half(std::int32_t index);
  void set_keyboard_byte(int half, std::uint8_t virtual_key, std::uint8_t value);

  // What the game received, in order; by name ("delete ped", ...).
  std::vector<GameCall> calls() const;
  std::vector<GameCall> calls(const std::string& name) const;
  void clear_calls();
  // Calls the game could not make sense of (a dead entity, a malformed
  // command context, an unbalanced lock, ...): each one a library fault.
  std::vector<std::string> faults() const;

  // The game's UI and movie store (testbench/game_ui.h).
  GameUi& ui() { return *ui_; }
  const GameUi& ui() const { return *ui_; }

 private:
  friend struct Fakes;
  friend class GameUi;
  struct Block;
  struct Pool;
  struct EntityState;

  Entity spawn(std::uint8_t kind, Vec3 at, unsigned population);
  void erase(std::uint64_t address);
  void delete_entity(std::uint64_t address);
  void leave_car(EntityState& ped);
  EntityState* find(std::uint64_t address);
  const EntityState* find(std::uint64_t address) const;
  EntityState& state_of(const Entity& entity);
  const EntityState& state_of(const Entity& entity) const;
  Entity entity_at(std::uint8_t kind, std::uint32_t slot) const;
  // A call kept as it came, its first arguments in place: recording one of
  // the game's own calls allocates nothing. Tests read them as GameCalls.
  struct KeptCall {
    static constexpr std::size_t kInPlace = 7;
    KeptCall(std::uint32_t offset, const std::uint64_t* args, std::size_t count);
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::array<std::uint64_t, kInPlace> first{};
    std::vector<std::uint64_t> rest;
  };
  static GameCall given_out(const KeptCall& kept);
  void record(std::uint32_t offset, std::initializer_list<std::uint64_t> args);
  void record(std::uint32_t offset, const std::vector<std::uint64_t>& args);
  void record(std::uint32_t offset, const std::uint64_t* args, std::size_t count);
  void fault(std::string text);
  std::uint64_t ped_record(std::uint32_t id_word);
  std::uint64_t ped_state(std::uint32_t id_word);
  void run_command(std::uint32_t offset, void* context);
  std::optional<std::uint64_t> forced_answer(std::uint32_t offset) const;

  unsigned char* region_ = nullptr;
  std::vector<std::unique_ptr<Pool>> pools_;
  std::unordered_map<std::uint64_t, std::unique_ptr<EntityState>> entities_;
  std::unordered_map<std::uint32_t, std::uint64_t> by_id_word_;
  std::uint32_t next_id_word_ = 0x1001;
  std::uint64_t player_ = 0;
  std::unique_ptr<Block> player_record_;
  std::unique_ptr<Block> notice_facility_;
  std::unique_ptr<Block> activity_records_[3];
  std::unique_ptr<Block> current_activity_;
  bool has_current_activity_ = true;
  std::unique_ptr<Block> activity_table_;
  std::unique_ptr<Block> activity_groups_;
  std::vector<std::unique_ptr<Block>> activity_values_;
  std::uint32_t activity_entries_ = 0;
  bool table_locked_ = false;
  std::unordered_map<std::uint32_t, std::uint64_t> forced_answers_;
  std::optional<float> traffic_cap_;
  std::optional<float> parked_cap_;
  std::function<void(const Entity&)> on_delete_;

  Recorded<KeptCall> calls_;
  Recorded<std::string> faults_;
  Recorded<std::string> notices_;

  std::unique_ptr<GameUi> ui_;
};

// Memory of the simulated game: reserved and committed at once, zeroed,
// readable, writable and executable; untouched pages cost nothing.
void* allocate_game_memory(std::size_t size);
void free_game_memory(void* block, std::size_t size);
// Takes all access to the pages of [address, address + size) of such memory
// away, or gives it back.
bool protect_game_memory(std::uint64_t address, std::size_t size, bool accessible);

}  // namespace testbench
