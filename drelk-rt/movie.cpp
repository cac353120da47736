#include "drelk-rt/movie.h"

#include "drelk-rt/base/string.h"
#include "drelk-rt/game_binding.h"
#include "drelk-rt/memory_map.h"

namespace drelk::movie {
namespace {

// The UI root and what the library reads of it.
constexpr u32 kUiRootGlobal = 0x999ABA0;
constexpr u64 kViewCount = 0x1C;  // u32
constexpr u64 kViews = 0x20;      // array of view pointers
constexpr u64 kViewPointerSize = 8;
constexpr u64 kSceneMapEnd = 0xA8;
constexpr u64 kSceneContext = 0x13F8;
constexpr u64 kUiLock = 0x1420;  // the lock's address is passed to lock and unlock
constexpr u64 kViewRecord = 0x1328;
constexpr u64 kViewWidth = 0xA0;   // f32
constexpr u64 kViewHeight = 0xA4;  // f32
constexpr u32 kMostViews = 256;
constexpr f32 kSmallestSide = 1.0f;
constexpr f32 kLargestSide = 16384.0f;

// The movie store, a game object inside the module, and the movie loader.
constexpr u32 kMovieStore = 0xAB42F70;
constexpr u32 kMovieStoreType = 0x65689A0;
constexpr u64 kStoreTypeTable = 0x00;  // the store's operation table: base + kMovieStoreType
constexpr u64 kStoreBaseId = 0x08;     // u32
constexpr u32 kMovieLoaderGlobal = 0xAB43028;
constexpr u64 kLoaderContext = 0x08;  // u64
constexpr u64 kLoaderFlags = 0x18;    // u32
constexpr u64 kStoreEntryHandle = 0x08;

// Movie objects, scenes and display objects.
constexpr u64 kMovieObjectSize = 4352;
constexpr u64 kMovieState = 0xD0;  // u32
constexpr u32 kMovieReady = 1;
constexpr u64 kMovieRootRecord = 0xC0;
constexpr u64 kRootRecordObject = 0x18;
constexpr u64 kRootObjectTable = 0x00;  // the root object's operation table: base + kRootObjectType
constexpr u32 kRootObjectType = 0x663E450;
constexpr u64 kRootInvokeSlot = 0x1C8;  // operation 57 of the root object's table
constexpr u64 kSceneSize = 4944;
constexpr u64 kSceneLayer = 0x1324;
constexpr u32 kMenuSceneLayer = 10;
constexpr u32 kSceneKind = 2;
constexpr u64 kDisplaySize = 208;
// The fields a display object needs before this build draws it: the movie it
// shows, and values the game's own displays hold there.
constexpr u64 kDisplayMovie = 0x78;     // u64
constexpr u64 kDisplayZeroWord = 0x80;  // u64
constexpr u64 kDisplayKind = 0xC8;      // u32
constexpr u64 kDisplayZeroHalf = 0xCD;  // u16
constexpr u64 kDisplayZeroByte = 0xCF;  // u8
constexpr u64 kDisplayScale = 0x58;     // u32
constexpr u32 kMenuDisplayKind = 2;
constexpr u32 kMenuDisplayScale = 0x40000000;  // the f32 2.0

constexpr u32 kSceneIdStep = 0x10000;
constexpr int kSceneIdTries = 64;
constexpr u32 kStoreIndexMask = 0x3FFFFF;
constexpr u32 kMovieIdTag = 0x50000000;
constexpr u32 kMovieKeyKind = 6;
constexpr usize kFileDescriptionSize = 256;

// Game functions.
constexpr u32 kSceneLookup = 0x5A35620;
constexpr u32 kMemoryFile = 0x14E7EB0;
constexpr u32 kLoadMovie = 0x5A99D30;
constexpr u32 kNameHash = 0x4FC1290;
constexpr u32 kStoreReserve = 0x198D1D0;
constexpr u32 kStoreEntry = 0x3B530;
constexpr u32 kGameAllocate = 0x4F97130;
constexpr u32 kBuildMovieObject = 0x59D520;
constexpr u32 kBuildScene = 0x1CBFCD0;
constexpr u32 kAttachMovie = 0x59CAB0;
constexpr u32 kAddScene = 0x1B17990;
constexpr u32 kBuildDisplay = 0x19C36E0;
constexpr u32 kShow = 0x102D7C0;
constexpr u32 kLockUi = 0x4B40;
constexpr u32 kUnlockUi = 0x4D9DAB0;
constexpr u32 kReleaseValue = 0xEAEC00;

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

// The game's value record: what a movie call takes and answers.
struct GameValue {
  u8 head[16];
  u64 zero_a;
  u32 type;
  u32 zero_b;
  u64 payload;
  u64 zero_c;
};
static_assert(sizeof(GameValue) == 48);

constexpr u32 kValueNull = 1;
constexpr u32 kValueInt = 3;
constexpr u32 kValueText = 6;
constexpr u32 kValueManaged = 0x40;  // the game owns what the payload points to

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
constexpr u32 kMovieSettings[4] = {134, 0, 1, 1};
static_assert(sizeof(MovieParameters) == 52);

// How build movie object receives the key: a pointer beside a zero word.
struct MovieKeyRef {
  const MovieKey* key;
  u64 zero;
};

template <class T>
void game_write(u64 address, u64 offset, T value) {
  __builtin_memcpy(reinterpret_cast<void*>(address + offset), &value, sizeof value);
}

// Every game object reached through a pointer is read only when the fields
// read from it lie in readable memory; one that fails counts as absent.
u64 ui_root() {
  u64 root = game_global(kUiRootGlobal);
  return readable_fields(root, kViewCount, kUiLock + sizeof(u64)) ? root : 0;
}

bool scene_id_free(u64 root, u32 scene_id) {
  u64 found = game_function<SceneLookupFn>(kSceneLookup)(root, scene_id);
  return found == game_read<u64>(root, kSceneMapEnd);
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

String c_string_without_nuls(StringView text) {
  String out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    if (c != '\0') out.push(c);
  }
  out.push('\0');
  return out;
}

struct UiSize {
  f32 width;
  f32 height;
};

bool usable_side(f32 side) { return side >= kSmallestSide && side <= kLargestSide; }  // false for NaN too

// The size of the first view that has one.
Optional<UiSize> ui_size(u64 root) {
  u64 views = game_read<u64>(root, kViews);
  u32 count = min(game_read<u32>(root, kViewCount), kMostViews);
  if (!readable_fields(views, 0, u64(count) * kViewPointerSize)) return none;
  for (u32 i = 0; i < count; ++i) {
    u64 view = game_read<u64>(views, u64(i) * kViewPointerSize);
    if (!readable_field<u64>(view, kViewRecord)) continue;
    u64 record = game_read<u64>(view, kViewRecord);
    if (!readable_fields(record, kViewWidth, kViewHeight + sizeof(f32))) continue;
    f32 width = game_read<f32>(record, kViewWidth);
    f32 height = game_read<f32>(record, kViewHeight);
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
  if (!is_ready(slot) || !readable_field<u64>(slot.movie_object, kMovieRootRecord)) return 0;
  u64 record = game_read<u64>(slot.movie_object, kMovieRootRecord);
  if (!readable_field<u64>(record, kRootRecordObject)) return 0;
  u64 root = game_read<u64>(record, kRootRecordObject);
  return readable_field<u64>(root, kRootObjectTable) ? root : 0;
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
  while (!scene_id_free(root, scene_id)) {
    if (++retries == kSceneIdTries) return failed("the menu scene already exists");
    scene_id += kSceneIdStep;
  }
  String movie_name = retries == 0 ? String::from(name) : format("{}_r{}", name, retries);

  u64 base = game_base();
  u64 store = base + kMovieStore;
  if (game_read<u64>(store, kStoreTypeTable) != base + kMovieStoreType)
    return failed("the movie store isn't where this build keeps it");
  root = ui_root();
  if (root == 0) return failed("the game's UI isn't up yet");
  u64 loader = game_global(kMovieLoaderGlobal);
  if (!readable_fields(loader, kLoaderContext, kLoaderFlags + sizeof(u32)))
    return failed("the game's movie loader isn't up yet");
  if (contains_nul(movie_name)) return failed("bad movie name");
  String c_name = c_string(movie_name);

  alignas(16) u8 description[kFileDescriptionSize] = {};
  game_function<MemoryFileFn>(kMemoryFile)(description, sizeof description, data.data(), data.size(), 0, c_name.data());
  u64 handle = game_function<LoadMovieFn>(kLoadMovie)(game_read<u64>(loader, kLoaderContext),
                                                      game_read<u32>(loader, kLoaderFlags), description);
  if (handle == 0) return failed("the game couldn't load the movie");

  u32 name_hash = game_function<NameHashFn>(kNameHash)(1, c_name.data());
  u32 index = 0;
  game_function<StoreReserveFn>(kStoreReserve)(store, &index, name_hash, 0);
  u64 entry = game_function<StoreEntryFn>(kStoreEntry)(store, index);
  if (entry == 0) return failed("the movie store had no free slot");
  game_write<u64>(entry, kStoreEntryHandle, handle);

  Optional<UiSize> size = ui_size(root);
  if (!size) return failed("the game has no movie view to take the UI size from yet");

  u32 movie_id = (game_read<u32>(store, kStoreBaseId) + (index & kStoreIndexMask)) | kMovieIdTag;
  Box<MovieKey> key = Box<MovieKey>::make(MovieKey{name_hash, movie_id, kMovieKeyKind});
  MovieParameters parameters{};
  parameters.size[0] = parameters.size[2] = size->width;
  parameters.size[1] = parameters.size[3] = size->height;
  parameters.name_hash = name_hash;
  for (usize i = 0; i < 4; ++i) parameters.settings[i] = kMovieSettings[i];

  GameAllocateFn allocate_in_game = game_function<GameAllocateFn>(kGameAllocate);
  u64 block = allocate_in_game(kMovieObjectSize);
  if (block == 0) return failed("out of memory");
  MovieKeyRef key_ref{key.get(), 0};
  u64 movie_object = game_function<BuildMovieObjectFn>(kBuildMovieObject)(block, &key_ref, &parameters);

  if (!scene_id_free(root, scene_id)) return failed("the movie's scene already exists");
  u64 scene_block = allocate_in_game(kSceneSize);
  if (scene_block == 0) return failed("out of memory");
  u64 scene =
      game_function<BuildSceneFn>(kBuildScene)(scene_block, game_read<u64>(root, kSceneContext), &scene_id, kSceneKind);
  game_write<u32>(scene, kSceneLayer, kMenuSceneLayer);
  game_function<AttachMovieFn>(kAttachMovie)(scene, movie_object);
  if (game_function<AddSceneFn>(kAddScene)(root, scene) == 0) return failed("the game refused the scene");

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

bool is_ready(const MovieSlot& slot) {
  return slot.loaded() && readable_field<u32>(slot.movie_object, kMovieState) &&
         game_read<u32>(slot.movie_object, kMovieState) == kMovieReady;
}

Optional<StringView> show(MovieSlot& slot) {
  if (slot.on_screen) return none;
  forget_memory_map();
  if (!is_ready(slot)) return StringView("the movie isn't ready yet");
  if (slot.display_object == 0) {
    u64 block = game_function<GameAllocateFn>(kGameAllocate)(kDisplaySize);
    if (block == 0) return StringView("out of memory");
    u64 display = game_function<BuildDisplayFn>(kBuildDisplay)(block);
    game_write<u64>(display, kDisplayMovie, slot.movie_object);
    game_write<u64>(display, kDisplayZeroWord, 0);
    game_write<u32>(display, kDisplayKind, kMenuDisplayKind);
    game_write<u16>(display, kDisplayZeroHalf, 0);
    game_write<u8>(display, kDisplayZeroByte, 0);
    game_write<u32>(display, kDisplayScale, kMenuDisplayScale);
    slot.display_object = display;
  }
  game_function<ShowFn>(kShow)(slot.display_object, 0);
  slot.on_screen = true;
  return none;
}

CallResult call(const MovieSlot& slot, StringView path, const MovieArg* args, usize count) {
  forget_memory_map();
  u64 root = root_object(slot);
  if (root == 0) return CallResult::NotReady;
  u64 table = game_read<u64>(root, kRootObjectTable);
  if (table != game_base() + kRootObjectType || contains_nul(path)) return CallResult::NotTaken;

  String c_path = c_string(path);
  Vec<String> texts;
  texts.reserve(count);
  Vec<GameValue> values;
  values.reserve(count);
  for (usize i = 0; i < count; ++i) {
    GameValue value = empty_value();
    switch (args[i].kind) {
      case MovieArg::Kind::Null:
        value.type = kValueNull;
        break;
      case MovieArg::Kind::Int:
        value.type = kValueInt;
        value.payload = static_cast<u32>(args[i].number);
        break;
      case MovieArg::Kind::Text:
        value.type = kValueText;
        texts.push(c_string_without_nuls(args[i].text));
        value.payload = reinterpret_cast<u64>(texts.last().data());
        break;
    }
    values.push(value);
  }

  GameValue result = empty_value();
  u64 lock = slot.ui_root + kUiLock;
  game_function<UiLockFn>(kLockUi)(lock);
  InvokeFn invoke = reinterpret_cast<InvokeFn>(game_read<u64>(table, kRootInvokeSlot));
  u8 took = invoke(root, c_path.data(), &result, values.data(), count);
  game_function<UiLockFn>(kUnlockUi)(lock);
  if ((result.type & kValueManaged) != 0) game_function<ReleaseValueFn>(kReleaseValue)(&result, result.payload);
  return took != 0 ? CallResult::Took : CallResult::NotTaken;
}

}  // namespace drelk::movie
