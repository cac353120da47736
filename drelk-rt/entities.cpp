#include "drelk-rt/entities.h"

#include "drelk-rt/memory_map.h"

namespace drelk {
namespace {

namespace pools = layout::pools;
namespace entity = layout::entity;

// An item holds at least the entity fields; one larger than 64 KiB is no
// entity the game keeps.
constexpr u32 kSmallestItem = entity::kFieldsEnd;

// A slot's handle: its word's generation and the slot's index.
u32 handle_from(u32 word, u32 index) { return (word & pools::kGenerationBits) | index; }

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
  // Read once, so that the live test and the generation come from one word.
  u32 word = game_read<u32>(pool->slot_words, index * 4);
  if ((word & pool->live_mask) != pool->live_mask) return none;
  return handle_from(word, static_cast<u32>(index));
}

LiveEntities::~LiveEntities() { deallocate(handles_); }

void LiveEntities::take(u8 kind) {
  count_ = 0;
  Optional<PoolView> pool = pool_of(kind);
  if (!pool.has_value() || pool->slot_words == 0) return;
  if (capacity_ < pool->slots) {
    deallocate(exchange(handles_, nullptr));
    handles_ = static_cast<u32*>(allocate(usize(pool->slots) * sizeof(u32)));
    capacity_ = pool->slots;
  }
  items_ = pool->items;
  item_size_ = pool->item_size;
  kind_ = kind;
  // Every slot's handle is written, and kept only when the slot is live: no
  // branch on what the game left in its slot words.
  const volatile u32* words = reinterpret_cast<const volatile u32*>(pool->slot_words);
  u32 mask = pool->live_mask;
  u32 count = 0;
  for (u32 index = 0; index < pool->slots; ++index) {
    u32 word = words[index];
    handles_[count] = handle_from(word, index);
    count += (word & mask) == mask ? 1 : 0;
  }
  count_ = count;
}

EntityRef LiveEntities::operator[](usize index) const {
  if (index >= count_) [[unlikely]]
    index_out_of_bounds(DRELK_HERE, count_, index);
  u32 handle = handles_[index];
  return {items_ + u64(handle & pools::kSlotIndexBits) * item_size_, handle, kind_};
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
  Optional<u32> now = handle_of(static_cast<u8>(entity.kind), entity.address);
  return now.has_value() && *now == entity.handle;
}

ErrorOr<Position> entity_position(const EntityRef& ref) {
  if (!verify(ref)) return ModError(ModErrorKind::EntityGone);
  u64 at = ref.address;
  f32 x = static_cast<f32>(game_read<i16>(at, entity::kSectorX)) * entity::kSectorSize +
          game_read<f32>(at, entity::kOffsetX);
  f32 y = static_cast<f32>(game_read<i16>(at, entity::kSectorY)) * entity::kSectorSize +
          game_read<f32>(at, entity::kOffsetY);
  return Position{x, y, game_read<f32>(at, entity::kZ)};
}

ErrorOr<Position> ped_position(u64 ped, u32 handle) { return entity_position({ped, handle, kPedKind}); }

u32 population_type(u64 address) {
  return (game_read<u32>(address, entity::kPopulationWord) >> entity::kPopulationShift) & entity::kPopulationBits;
}

u32 id_word(u64 address) { return game_read<u32>(address, entity::kIdWord); }

u64 player_ped() { return game_global(layout::player::kPedGlobal); }

}  // namespace drelk
