#include "drelk-rt/entities.h"

#include "drelk-rt/memory_map.h"

namespace drelk {
namespace {

namespace pools = layout::pools;
namespace entity = layout::entity;

// An item holds at least the entity fields; one larger than 64 KiB is no
// entity the game keeps.
constexpr u32 kSmallestItem = entity::kFieldsEnd;

constexpr u32 kSlotsPerTally = LiveEntities::kSlotsPerTally;

// A slot's handle: its word's generation and the slot's index.
u32 slot_handle(u32 word, u32 index) { return (word & pools::kGenerationBits) | index; }

// The handle of the live entity in the slot, when it holds one. The word is
// read once, so that the live test and the generation come from one word.
Optional<u32> live_handle(const PoolView& pool, u32 index) {
  u32 word = game_read<u32>(pool.slot_words, u64(index) * 4);
  if ((word & pool.live_mask) != pool.live_mask) return none;
  return slot_handle(word, index);
}

// The entity's slot is live under the entity's handle: the slot its handle
// names lies at its address, and the slot's word gives that handle.
bool holds(const PoolView& pool, const EntityRef& entity) {
  u32 index = entity.handle & pools::kSlotIndexBits;
  if (pool.slot_words == 0 || index >= pool.slots || entity.address != pool.items + u64(index) * pool.item_size) {
    return false;
  }
  return live_handle(pool, index) == Optional<u32>(entity.handle);
}

// Where the entity stands; callers verify it first.
Position position_of(u64 entity) {
  f32 x = static_cast<f32>(game_read<i16>(entity, entity::kSectorX)) * entity::kSectorSize +
          game_read<f32>(entity, entity::kOffsetX);
  f32 y = static_cast<f32>(game_read<i16>(entity, entity::kSectorY)) * entity::kSectorSize +
          game_read<f32>(entity, entity::kOffsetY);
  return Position{x, y, game_read<f32>(entity, entity::kZ)};
}

bool finite(f32 value) { return value - value == 0.0f; }

// The pool record as it stands: only the slot count is bounded.
PoolView read_pool(u64 pool) {
  PoolView view;
  view.items = game_read<u64>(pool, pools::kItems);
  view.item_size = game_read<u32>(pool, pools::kItemSize);
  i32 slots = game_read<i32>(pool, pools::kSlotCount);
  view.slots = slots < 0 ? 0 : min(static_cast<u32>(slots), kMaxPoolSlots);
  view.slot_words = game_read<u64>(pool, pools::kSlotWords);
  if (!is_plausible_pointer(view.slot_words)) view.slot_words = 0;
  view.live_mask = game_read<u32>(pool, pools::kLiveMask);
  return view;
}

// Items large enough for the entity fields and no larger than an entity, the
// item array and the slot words in readable memory at their counted size.
bool sound(const PoolView& view) {
  if (!is_plausible_pointer(view.items) || view.item_size < kSmallestItem || view.item_size > pools::kLargestItem) {
    return false;
  }
  return may_read(view.items, u64(view.slots) * view.item_size) &&
         (view.slot_words == 0 || may_read(view.slot_words, u64(view.slots) * 4));
}

// The pools found sound since game memory was last forgotten (in the epoch
// they were found in), by the address of their record: while a record stays
// as it was, its geometry is not asked about again (the remembered regions
// would not hold it against a stream of entity records).
struct SoundPool {
  u64 record;
  u64 epoch;
  PoolView view;
};
constinit SoundPool g_sound_pools[kEntityKinds] = {};

}  // namespace

Optional<PoolView> pool_of(u8 kind) {
  if (kind >= kEntityKinds) return none;
  u64 pool = game_global(pools::kGlobals[kind]);
  SoundPool& known = g_sound_pools[kind];
  bool known_record = known.epoch == g_game_memory_epoch && known.record == pool;
  if (!known_record && !readable_fields(pool, 0, pools::kRecordSize)) return none;
  PoolView view = read_pool(pool);
  if (known_record && view == known.view) return view;
  if (!sound(view)) return none;
  known = {pool, g_game_memory_epoch, view};
  return view;
}

Optional<u32> handle_of(u8 kind, u64 address) {
  Optional<PoolView> pool = pool_of(kind);
  if (!pool.has_value() || pool->slot_words == 0 || address < pool->items) return none;
  u64 distance = address - pool->items;
  if (distance % pool->item_size != 0) return none;
  u64 index = distance / pool->item_size;
  if (index >= pool->slots) return none;
  return live_handle(*pool, static_cast<u32>(index));
}

namespace {

const volatile u32* words_of(const PoolView& pool) { return reinterpret_cast<const volatile u32*>(pool.slot_words); }

// The pool's live entities, each slot word read once, and their tallies by
// blocks of slots: a store per block, none per slot.
u32 count_and_tally(const PoolView& pool, u8* tallies) {
  const volatile u32* words = words_of(pool);
  const u32 slots = pool.slots, mask = pool.live_mask;
  u32 count = 0;
  for (u32 start = 0; start < slots; start += kSlotsPerTally) {
    u32 end = min(slots, start + kSlotsPerTally);
    u32 live = 0;
    for (u32 index = start; index < end; ++index) live += (words[index] & mask) == mask ? 1 : 0;
    tallies[start / kSlotsPerTally] = static_cast<u8>(live);
    count += live;
  }
  return count;
}

// The slot of the live entity that `skip` others precede from `from` on; `to`
// when there is none.
u32 seek(const PoolView& pool, u32 from, u32 to, u32 skip) {
  for (u32 index = from; index < to; ++index) {
    if (!live_handle(pool, index)) continue;
    if (skip == 0) return index;
    --skip;
  }
  return to;
}

// Writes the handles of the live slots from `first` on, round past the last
// to the first, until it holds `wanted` or has read every slot, passing the
// blocks that held none; the count it holds then.
u32 keep(const PoolView& pool, const u8* tallies, u32 first, u32* handles, u32 wanted) {
  const volatile u32* words = words_of(pool);
  const u32 slots = pool.slots, mask = pool.live_mask;
  u32 size = 0;
  for (u32 step = 0; step < slots && size < wanted;) {
    u32 index = first + step < slots ? first + step : first + step - slots;
    // The slots of this block, up to the pool's end and short of `first` again.
    u32 run = min(min(slots, (index / kSlotsPerTally + 1) * kSlotsPerTally) - index, slots - step);
    step += run;
    if (tallies[index / kSlotsPerTally] == 0) continue;
    // A slot holds one entity at most, so these cannot overfill the window:
    // each slot's handle is written, and kept when the slot is live. Where
    // its entity stands is asked of memory now, so that the scan reading the
    // window finds the fields of one entry after another on their way.
    for (u32 end = index + run; index < end && size < wanted; ++index) {
      u32 word = words[index];
      handles[size] = slot_handle(word, index);
      size += (word & mask) == mask ? 1 : 0;
      __builtin_prefetch(reinterpret_cast<const void*>(pool.items + u64(index) * pool.item_size + entity::kOffsetX));
    }
  }
  return size;
}

}  // namespace

LiveEntities::~LiveEntities() { deallocate(handles_); }

void LiveEntities::take(u8 kind, u64 cursor, u32 most) {
  count_ = first_ = size_ = 0;
  kind_ = kind;
  checked_epoch_ = g_game_memory_epoch;
  Optional<PoolView> pool = pool_of(kind);
  has_pool_ = pool.has_value();
  if (!has_pool_ || pool->slot_words == 0) return;
  now_ = taken_ = *pool;
  u32 room = min(most, taken_.slots);
  if (capacity_ < room) {
    deallocate(exchange(handles_, nullptr));
    handles_ = static_cast<u32*>(allocate(usize(room) * sizeof(u32)));
    capacity_ = room;
  }
  count_ = count_and_tally(taken_, tallies_);
  if (count_ == 0 || room == 0) return;
  first_ = static_cast<u32>(cursor % count_);
  // The first entry's block by the tallies, its slot by the block's words;
  // then the window from there.
  u32 block = 0, skip = first_;
  while (tallies_[block] <= skip) skip -= tallies_[block++];
  u32 first_slot = seek(taken_, block * kSlotsPerTally, taken_.slots, skip);
  size_ = keep(taken_, tallies_, first_slot, handles_, min(room, count_));
}

void LiveEntities::check_index(usize index) const {
  if (index >= size_) [[unlikely]]
    index_out_of_bounds(DRELK_HERE, size_, index);
}

EntityRef LiveEntities::entry(usize index) const {
  u32 handle = handles_[index];
  return {taken_.items + u64(handle & pools::kSlotIndexBits) * taken_.item_size, handle, kind_};
}

EntityRef LiveEntities::operator[](usize index) const {
  check_index(index);
  return entry(index);
}

u32 LiveEntities::position(usize index) const {
  check_index(index);
  u32 at = first_ + static_cast<u32>(index);
  return at < count_ ? at : at - count_;
}

// The pool as it stands, null without one: asked again once what is known of
// game memory has been forgotten, so after every call into the game.
const PoolView* LiveEntities::pool_now() {
  if (checked_epoch_ != g_game_memory_epoch) [[unlikely]] {
    checked_epoch_ = g_game_memory_epoch;
    Optional<PoolView> pool = pool_of(kind_);
    has_pool_ = pool.has_value();
    if (has_pool_) now_ = *pool;
  }
  return has_pool_ ? &now_ : nullptr;
}

bool LiveEntities::verify(usize index) {
  check_index(index);
  const PoolView* pool = pool_now();
  return pool != nullptr && holds(*pool, entry(index));
}

usize LiveEntities::find_beyond(usize from, f32 x, f32 y, f32 radius) {
  const PoolView* now = pool_now();
  if (now == nullptr) return size_;
  const PoolView pool = *now;
  const f32 reach = radius * radius;
  for (usize index = from; index < size_; ++index) {
    EntityRef candidate = entry(index);
    if (!holds(pool, candidate)) continue;
    Position at = position_of(candidate.address);
    f32 dx = at.x - x, dy = at.y - y;
    if (dx * dx + dy * dy > reach && finite(at.x) && finite(at.y) && finite(at.z)) return index;
  }
  return size_;
}

Vec<EntityRef> enumerate(u8 kind) {
  LiveEntities live;
  live.take(kind);
  Vec<EntityRef> list;
  list.reserve(live.size());
  for (usize i = 0; i < live.size(); ++i) list.push(live[i]);
  return list;
}

bool verify(const EntityRef& entity) {
  if (entity.kind >= kEntityKinds) return false;
  Optional<PoolView> pool = pool_of(static_cast<u8>(entity.kind));
  return pool.has_value() && holds(*pool, entity);
}

ErrorOr<Position> entity_position(const EntityRef& ref) {
  if (!verify(ref)) return ModError(ModErrorKind::EntityGone);
  return position_of(ref.address);
}

ErrorOr<Position> ped_position(u64 ped, u32 handle) { return entity_position({ped, handle, kPedKind}); }

u32 population_type(u64 address) {
  return (game_read<u32>(address, entity::kPopulationWord) >> entity::kPopulationShift) & entity::kPopulationBits;
}

u32 id_word(u64 address) { return game_read<u32>(address, entity::kIdWord); }

u64 player_ped() { return game_global(layout::player::kPedGlobal); }

}  // namespace drelk
