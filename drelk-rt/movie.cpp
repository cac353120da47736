/*
 * Loads a movie from memory into the game's UI, shows it and calls functions in it, all through
 * the game's own functions and object layouts. load registers the movie in the store, builds its
 * object and scene, and returns a slot that the other functions work on. Loaded doesn't mean
 * ready: is_ready reads the game's state, and show and call refuse until it agrees. load, show and
 * call each start by forgetting the memory map, so their pointer tests rest on fresh answers.
 */
#include "drelk-rt/movie.h"

#include "drelk-rt/base/string.h"
#include "drelk-rt/game_binding.h"
#include "drelk-rt/game_layout.h"
#include "drelk-rt/memory_map.h"

namespace drelk::movie {
namespace {

// What the library reads of the UI's views.
constexpr u64 kViewPointerSize = 8;
constexpr u32 kMostViews = 256;
constexpr f32 kSmallestSide = 1.0f;
constexpr f32 kLargestSide = 16384.0f;

// The step leaves the low 16 bits alone, and a mod index has 16 bits, so retries for two different
// mod indexes can never arrive at the same id.
constexpr u32 kSceneIdStep = 0x10000;
constexpr int kSceneIdTries = 64;

using SceneLookupFn = u64(DRELK_HOSTCALL*)(u64 ui_root, u32 scene_id);
using MemoryFileFn = void(DRELK_HOSTCALL*)(void* description, u64 size, const void* data, u64 length, u64 zero,
                                           const char* name);
using LoadMovieFn = u64(DRELK_HOSTCALL*)(u64 context, u32 flags, const void* description);
using NameHashFn = u32(DRELK_HOSTCALL*)(u32 one, const char* name);
using StoreReserveFn = void(DRELK_HOSTCALL*)(u64 store, u32* index, u32 name_hash, u64 zero);
using StoreEntryFn = u64(DRELK_HOSTCALL*)(u64 store, u32 index);
using GameAllocateFn = u64(DRELK_HOSTCALL*)(u64 size);
using BuildMovieObjectFn = u64(DRELK_HOSTCALL*)(u64 block, const void* key_ref, const void* parameters);
using BuildSceneFn = u64(DRELK_HOSTCALL*)(u64 block, u64 context, const u32* scene_id, u32 kind);
using AttachMovieFn = void(DRELK_HOSTCALL*)(u64 scene, u64 movie_object);
using AddSceneFn = u8(DRELK_HOSTCALL*)(u64 ui_root, u64 scene);
using BuildDisplayFn = u64(DRELK_HOSTCALL*)(u64 block);
using ShowFn = void(DRELK_HOSTCALL*)(u64 display, u64 zero);
using UiLockFn = void(DRELK_HOSTCALL*)(u64 lock);

// The game reads and writes these values through pointers, so a field that moved would be misread
// without any error; the build stops here instead.
static_assert(sizeof(GameValue) == layout::game_value::kSize);
static_assert(__builtin_offsetof(GameValue, zero_a) == layout::game_value::kZeroA);
static_assert(__builtin_offsetof(GameValue, type) == layout::game_value::kType);
static_assert(__builtin_offsetof(GameValue, zero_b) == layout::game_value::kZeroB);
static_assert(__builtin_offsetof(GameValue, payload) == layout::game_value::kPayload);
static_assert(__builtin_offsetof(GameValue, zero_c) == layout::game_value::kZeroC);

using InvokeFn = u8(DRELK_HOSTCALL*)(u64 root, const char* path, GameValue* result, const GameValue* values, u64 count);
using ReleaseValueFn = void(DRELK_HOSTCALL*)(GameValue* value, u64 payload);

// The movie object's parameters: the UI size twice, the name hash and four
// settings this build expects.
struct MovieParameters {
  u8 zero[16];
  f32 size[4];
  u32 name_hash;
  u32 settings[4];
};
static_assert(sizeof(MovieParameters) == layout::movie_parameters::kSize);
static_assert(__builtin_offsetof(MovieParameters, size) == layout::movie_parameters::kSides);
static_assert(__builtin_offsetof(MovieParameters, name_hash) == layout::movie_parameters::kNameHash);
static_assert(__builtin_offsetof(MovieParameters, settings) == layout::movie_parameters::kSettings);

// How build movie object receives the key: a pointer beside a zero word.
struct MovieKeyRef {
  const MovieKey* key;
  u64 zero;
};

template <class T>
void game_write(u64 address, u64 offset, T value) {
  // The copy needs no alignment and tests nothing: the address must already be known to be
  // writable.
  __builtin_memcpy(reinterpret_cast<void*>(address + offset), &value, sizeof value);
}

// Every game object reached through a pointer is read only when the fields
// read from it lie in readable memory; one that fails counts as absent.
u64 ui_root() {
  u64 root = game_global(layout::ui_root::kGlobal);
  return readable_fields(root, layout::ui_root::kViewCount, layout::ui_root::kLock + sizeof(u64)) ? root : 0;
}

bool scene_id_free(u64 root, u32 scene_id) {
  u64 found = game_function<SceneLookupFn>(layout::ui_root::kSceneLookup)(root, scene_id);
  // The lookup gives the map's end when it finds no scene, so only equality with that end means
  // the id is free.
  return found == game_read<u64>(root, layout::ui_root::kSceneMapEnd);
}

bool contains_nul(StringView text) { return text.find('\0') != StringView::npos; }

// The text and a NUL, for the game's C strings.
String c_string(StringView text) {
  String out;
  out.reserve(text.size() + 1);
  out.append(text);
  out.push('\0');
  return out;
}

// Appends the text without its NULs, and a NUL, for the game's C strings.
void append_c_string_without_nuls(String& out, StringView text) {
  // Each round copies the piece before a NUL and steps over the NUL: "a", NUL, "b" becomes "ab"
  // with one NUL at the end. An inner NUL would otherwise cut the text short for the game.
  for (usize nul = text.find('\0'); nul != StringView::npos; nul = text.find('\0')) {
    out.append(text.substr(0, nul));
    text = text.substr(nul + 1);
  }
  out.append(text);
  out.push('\0');
}

struct UiSize {
  f32 width;
  f32 height;
};

bool usable_side(f32 side) { return side >= kSmallestSide && side <= kLargestSide; }  // false for NaN too

// The size of the first view that has one.
Optional<UiSize> ui_size(u64 root) {
  u64 views = game_read<u64>(root, layout::ui_root::kViews);
  // The count comes from game memory, so it is capped before it sizes the test and the loop: at
  // most 256 pointers, 2048 bytes.
  u32 count = min(game_read<u32>(root, layout::ui_root::kViewCount), kMostViews);
  if (!readable_fields(views, 0, u64(count) * kViewPointerSize)) return none;
  for (u32 i = 0; i < count; ++i) {
    u64 view = game_read<u64>(views, u64(i) * kViewPointerSize);
    // An unreadable view or record is skipped, not treated as a failure, since a later view may
    // still give a usable size.
    if (!readable_field<u64>(view, layout::view::kRecord)) continue;
    u64 record = game_read<u64>(view, layout::view::kRecord);
    if (!readable_fields(record, layout::view::kWidth, layout::view::kHeight + sizeof(f32))) continue;
    f32 width = game_read<f32>(record, layout::view::kWidth);
    f32 height = game_read<f32>(record, layout::view::kHeight);
    if (usable_side(width) && usable_side(height)) return UiSize{width, height};
  }
  return none;
}

MovieSlot failed(StringView text) {
  MovieSlot slot;
  slot.failure = text;
  return slot;
}

// The root object of a ready movie, or 0.
u64 root_object(const MovieSlot& slot) {
  // Follows movie object, record and root in turn, testing each pointer before reading through it.
  // The root's table field is tested too, so call can read it straight away.
  if (!is_ready(slot) || !readable_field<u64>(slot.movie_object, layout::movie_object::kRootRecord)) return 0;
  u64 record = game_read<u64>(slot.movie_object, layout::movie_object::kRootRecord);
  if (!readable_field<u64>(record, layout::movie_object::kRootRecordObject)) return 0;
  u64 root = game_read<u64>(record, layout::movie_object::kRootRecordObject);
  return readable_field<u64>(root, layout::root_object::kTable) ? root : 0;
}

GameValue empty_value() {
  GameValue value{};
  for (u8& byte : value.head) byte = 0xFF;
  return value;
}

}  // namespace

MovieSlot load(StringView name, u16 mod_index, StringView data) {
  // The menu's work is rare: what is known of the memory may be out of date.
  forget_memory_map();
  u64 root = ui_root();
  if (root == 0) return failed("the game's UI isn't up yet");

  u32 scene_id = kSceneIdBase + mod_index;
  int retries = 0;
  // Tries up to 64 ids. If mod 3 finds its base id + 3 taken, it goes on to base + 0x10003, and a
  // movie named "menu" becomes "menu_r1".
  while (!scene_id_free(root, scene_id)) {
    if (++retries == kSceneIdTries) return failed("the menu scene already exists");
    scene_id += kSceneIdStep;
  }
  String movie_name = retries == 0 ? String::from(name) : format("{}_r{}", name, retries);

  u64 base = game_base();
  u64 store = base + layout::movie_store::kObject;
  // The store's address is a fixed offset from the game's base, so its type pointer is compared
  // before any store function gets that address.
  if (game_read<u64>(store, layout::movie_store::kTypeTable) != base + layout::movie_store::kType)
    return failed("the movie store isn't where this build keeps it");
  root = ui_root();
  if (root == 0) return failed("the game's UI isn't up yet");
  u64 loader = game_global(layout::movie_loader::kGlobal);
  if (!readable_fields(loader, layout::movie_loader::kContext, layout::movie_loader::kFlags + sizeof(u32)))
    return failed("the game's movie loader isn't up yet");
  // The game takes the name as a C string, so a NUL inside would shorten it and could make two
  // names hash alike.
  if (contains_nul(movie_name)) return failed("bad movie name");
  String c_name = c_string(movie_name);

  // The movie's bytes are passed by address and the slot later keeps just a view of them; nothing
  // here copies or owns them.
  alignas(16) u8 description[layout::movie_loader::kDescriptionSize] = {};
  game_function<MemoryFileFn>(layout::movie_loader::kMemoryFile)(description, sizeof description, data.data(),
                                                                 data.size(), 0, c_name.data());
  u64 handle = game_function<LoadMovieFn>(layout::movie_loader::kLoad)(
      game_read<u64>(loader, layout::movie_loader::kContext), game_read<u32>(loader, layout::movie_loader::kFlags),
      description);
  if (handle == 0) return failed("the game couldn't load the movie");

  u32 name_hash = game_function<NameHashFn>(layout::movie_store::kNameHash)(1, c_name.data());
  u32 index = 0;
  // The game reports the reserved place through `index`. The entry found with it receives the
  // handle, and the movie's id below is made from the same index.
  game_function<StoreReserveFn>(layout::movie_store::kReserve)(store, &index, name_hash, 0);
  u64 entry = game_function<StoreEntryFn>(layout::movie_store::kEntry)(store, index);
  if (entry == 0) return failed("the movie store had no free slot");
  game_write<u64>(entry, layout::movie_store::kEntryHandle, handle);

  Optional<UiSize> size = ui_size(root);
  if (!size) return failed("the game has no movie view to take the UI size from yet");

  // The masked index is added to the store's base id first, and the tag bits are set on the sum.
  u32 movie_id = (game_read<u32>(store, layout::movie_store::kBaseId) + (index & layout::movie_store::kIndexMask)) |
                 layout::movie_key::kIdTag;
  // The game's build function receives this key's address, so the key is boxed and handed to the
  // slot rather than left in this function's frame.
  Box<MovieKey> key = Box<MovieKey>::make(MovieKey{name_hash, movie_id, layout::movie_key::kKind});
  MovieParameters parameters{};
  // Width and height alternate: a 1920 by 1080 view gives 1920, 1080, 1920, 1080.
  parameters.size[0] = parameters.size[2] = size->width;
  parameters.size[1] = parameters.size[3] = size->height;
  parameters.name_hash = name_hash;
  for (usize i = 0; i < 4; ++i) parameters.settings[i] = layout::movie_parameters::kSettingValues[i];

  // Blocks for game objects come from the game's allocator, not the library's, because the game's
  // build functions take them over.
  GameAllocateFn allocate_in_game = game_function<GameAllocateFn>(layout::game_memory::kAllocate);
  u64 block = allocate_in_game(layout::movie_object::kSize);
  if (block == 0) return failed("out of memory");
  MovieKeyRef key_ref{key.get(), 0};
  u64 movie_object = game_function<BuildMovieObjectFn>(layout::movie_object::kBuild)(block, &key_ref, &parameters);

  // Game code has run since the id was chosen, so it is tested again just before the scene is
  // built with it.
  if (!scene_id_free(root, scene_id)) return failed("the movie's scene already exists");
  u64 scene_block = allocate_in_game(layout::scene::kSize);
  if (scene_block == 0) return failed("out of memory");
  u64 scene = game_function<BuildSceneFn>(layout::scene::kBuild)(
      scene_block, game_read<u64>(root, layout::ui_root::kSceneContext), &scene_id, layout::scene::kKind);
  // The layer and the movie are set before the scene is added, so the UI root never receives a
  // half-filled scene.
  game_write<u32>(scene, layout::scene::kLayer, layout::scene::kMenuLayer);
  game_function<AttachMovieFn>(layout::scene::kAttachMovie)(scene, movie_object);
  if (game_function<AddSceneFn>(layout::ui_root::kAddScene)(root, scene) == 0)
    return failed("the game refused the scene");

  MovieSlot slot;
  slot.state = SlotState::Loaded;
  slot.store_index = index;
  slot.data = data;
  slot.key = move(key);
  slot.movie_object = movie_object;
  slot.ui_root = root;
  slot.scene_id = scene_id;
  return slot;
}

// Reads the state from the game on every call and remembers nothing, so a caller can poll it. The
// readability test must stay ahead of the read.
bool is_ready(const MovieSlot& slot) {
  return slot.loaded() && readable_field<u32>(slot.movie_object, layout::movie_object::kState) &&
         game_read<u32>(slot.movie_object, layout::movie_object::kState) == layout::movie_object::kReady;
}

// Returns none on success, also when the movie is already on screen, and a reason otherwise. After
// a failure the slot is unchanged, so the call can simply be repeated.
Optional<StringView> show(MovieSlot& slot) {
  if (slot.on_screen) return none;
  forget_memory_map();
  if (!is_ready(slot)) return StringView("the movie isn't ready yet");
  // The display object is built once and kept in the slot. Its fields are all written before its
  // address is stored or passed to the show function.
  if (slot.display_object == 0) {
    u64 block = game_function<GameAllocateFn>(layout::game_memory::kAllocate)(layout::display::kSize);
    if (block == 0) return StringView("out of memory");
    u64 display = game_function<BuildDisplayFn>(layout::display::kBuild)(block);
    game_write<u64>(display, layout::display::kMovie, slot.movie_object);
    game_write<u64>(display, layout::display::kZeroWord, 0);
    game_write<u32>(display, layout::display::kKind, layout::display::kMenuKind);
    game_write<u16>(display, layout::display::kZeroHalf, 0);
    game_write<u8>(display, layout::display::kZeroByte, 0);
    game_write<u32>(display, layout::display::kScale, layout::display::kMenuScale);
    slot.display_object = display;
  }
  game_function<ShowFn>(layout::display::kShow)(slot.display_object, 0);
  slot.on_screen = true;
  return none;
}

CallResult call(MovieSlot& slot, StringView path, const MovieArg* args, usize count) {
  forget_memory_map();
  u64 root = root_object(slot);
  if (root == 0) return CallResult::NotReady;
  u64 table = game_read<u64>(root, layout::root_object::kTable);
  // The invoke function is fetched from this table further down, so a table other than the
  // expected one ends the call before any pointer in it is used.
  if (table != game_base() + layout::root_object::kType || contains_nul(path)) return CallResult::NotTaken;

  // The path first, then each text; a text value holds its offset in the
  // texts until they are all in place, and then its address.
  String& texts = slot.call_buffers.texts;
  // Both buffers belong to the slot and are refilled by each call, so the pointers given to the
  // game hold only until the next call on this slot.
  Vec<GameValue>& values = slot.call_buffers.values;
  texts.assign(path);
  texts.push('\0');
  values.clear();
  values.reserve(count);
  for (usize i = 0; i < count; ++i) {
    GameValue value = empty_value();
    switch (args[i].kind) {
      case MovieArg::Kind::Null:
        value.type = layout::game_value::kNull;
        break;
      case MovieArg::Kind::Int:
        value.type = layout::game_value::kInt;
        // The cast to 32 bits keeps the payload's upper half zero: -1 is stored as 0xFFFFFFFF, not
        // sign-extended.
        value.payload = static_cast<u32>(args[i].number);
        break;
      case MovieArg::Kind::Text:
        value.type = layout::game_value::kText;
        // With the path "open", 5 bytes with its NUL, a first text "Hi" gets offset 5 and the next
        // one 8. Addresses can't be taken yet, as appending may move the buffer.
        value.payload = texts.size();
        append_c_string_without_nuls(texts, args[i].text);
        break;
    }
    values.push(value);
  }
  // Nothing may be appended to the texts from here on, or the addresses set below would go stale.
  u64 texts_address = reinterpret_cast<u64>(texts.data());
  for (GameValue& value : values) {
    if (value.type == layout::game_value::kText) value.payload += texts_address;
  }

  GameValue result = empty_value();
  u64 lock = slot.ui_root + layout::ui_root::kLock;
  // The UI lock is held around the invoke alone. No return may be added between here and the
  // unlock, or the lock would stay taken.
  game_function<UiLockFn>(layout::ui_root::kLockUi)(lock);
  InvokeFn invoke = reinterpret_cast<InvokeFn>(game_read<u64>(table, layout::root_object::kInvokeSlot));
  u8 took = invoke(root, texts.data(), &result, values.data(), count);
  game_function<UiLockFn>(layout::ui_root::kUnlockUi)(lock);
  // A result with the managed bit set refers to something the game must release; plain results
  // need no such step. This runs after the unlock.
  if ((result.type & layout::game_value::kManaged) != 0)
    game_function<ReleaseValueFn>(layout::game_value::kRelease)(&result, result.payload);
  return took != 0 ? CallResult::Took : CallResult::NotTaken;
}

}  // namespace drelk::movie
