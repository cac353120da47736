#pragma once
// Movies in the game's UI: the movie store takes the bytes under a name, a
// movie object and a scene show them, and calls reach functions on the
// movie's root timeline. Every step that can fail says why in a fixed text;
// nothing already built in the game is taken down again.
#include "drelk-rt/base/box.h"
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"

namespace drelk::movie {

// The key under which the movie store knows the movie. The movie object keeps
// a pointer to it, so the slot owns it for as long as the movie lives.
struct MovieKey {
  u32 name_hash;
  u32 id;
  u32 kind;
};
static_assert(sizeof(MovieKey) == 12);

enum class SlotState : u32 { Loaded = 1, NotLoaded = 2 };

// The game's value record: what a movie call takes and answers.
struct GameValue {
  u8 head[16];
  u64 zero_a;
  u32 type;
  u32 zero_b;
  u64 payload;
  u64 zero_c;
};

// What a call hands the game, kept from one call to the next so that a call
// allocates only when it needs more room than the calls before: the path and
// the texts as C strings one after another, and the values.
struct CallBuffers {
  String texts;
  Vec<GameValue> values;
};

// What the caller keeps of one movie handed to the game.
struct MovieSlot {
  SlotState state = SlotState::NotLoaded;
  StringView failure;  // after a failed load: why (a fixed text)
  u32 store_index = 0;
  StringView data;
  Box<MovieKey> key;
  u64 movie_object = 0;
  u64 ui_root = 0;
  u64 display_object = 0;  // built the first time the movie is shown
  u32 scene_id = 0;
  bool on_screen = false;
  CallBuffers call_buffers;

  bool loaded() const { return state == SlotState::Loaded; }
};

// The scene id of the first try; each copy of the framework adds its mod index.
inline constexpr u32 kSceneIdBase = 0x44524C4B;

// Registers `data` (a GFX file) with the movie store under `name` and builds
// its movie object and scene. The scene id starts at kSceneIdBase + mod index;
// when that id is taken the next ones are tried, and the name gets "_r{tries}".
MovieSlot load(StringView name, u16 mod_index, StringView data);

// The movie object has finished loading.
bool is_ready(const MovieSlot& slot);

// Puts a loaded movie on screen; none when it is, otherwise why not.
Optional<StringView> show(MovieSlot& slot);

// One argument of a call on the movie.
struct MovieArg {
  enum class Kind : u8 { Null, Text, Int };
  Kind kind = Kind::Null;
  StringView text;
  i32 number = 0;

  static MovieArg null() { return {}; }
  static MovieArg of_text(StringView text) { return {Kind::Text, text, 0}; }
  static MovieArg of_int(i32 number) { return {Kind::Int, {}, number}; }
};

enum class CallResult : u8 { Took, NotTaken, NotReady };

// Calls the function at `path` ("root.name") with the arguments, under the
// UI's lock, in the slot's call buffers. Not ready while the movie is still
// loading.
CallResult call(MovieSlot& slot, StringView path, const MovieArg* args, usize count);

template <usize N>
CallResult call(MovieSlot& slot, StringView path, const MovieArg (&args)[N]) {
  return call(slot, path, args, N);
}

inline CallResult call(MovieSlot& slot, StringView path) { return call(slot, path, nullptr, 0); }

}  // namespace drelk::movie
