/*
 * Plays the game's UI for a library: it builds the objects the library reads from game memory and
 * installs fake functions at the game's offsets. Each fake finds the current GameUi, records or
 * checks its call, reports a mismatch as a fault and usually carries on, so a test sees later
 * mistakes too. A movie is described, loaded, put in a store entry, built, attached to a scene,
 * added and shown, and then takes calls through its root object. The maps and lists in GameUi link
 * these steps, so a later check can tell whether an earlier one took place. Setters change what
 * the library finds or make a step fail.
 */
#include "testbench/game_ui.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "drelk-rt/game_layout.h"
#include "testbench/raw_memory.h"
#include "testbench/simulated_game.h"

namespace testbench {
namespace {

namespace layout = drelk::layout;

// The bench's own: how much memory it gives the objects it builds, the values
// it keeps in them, and the bounds the library keeps to.
namespace bench {
constexpr std::size_t kRootSize = 0x1430;
constexpr std::size_t kViewSize = 0x1330;
constexpr std::size_t kSizeRecordSize = 0xA8;
// Only views at index 0 to 255 are considered, so a usable view at index 256 counts as absent.
constexpr std::uint32_t kViewsScanned = 256;
constexpr float kSmallestSide = 1;
constexpr float kLargestSide = 16384;
constexpr std::uint32_t kStoreBaseIdValue = 0x2A00;
constexpr std::size_t kStoreEntrySize = 0x20;
// store_reserve sets these bits in each index it hands out, so a caller that computes a movie id
// without masking them gets the wrong id.
constexpr std::uint32_t kStoreIndexBits = 0x00C00000;  // bits above the index proper
constexpr std::size_t kLoaderSize = 0x20;
constexpr std::uint32_t kLoaderFlagsValue = 0x17;
// The in-memory file description the memory-file function writes.
constexpr std::uint64_t kFileMagic = 0x454C4946204D454Dull;  // "MEM FILE"
// A new movie has this state unless ready_on_build_ is set; make_ready later changes it to the
// ready state.
constexpr std::uint32_t kMovieLoading = 0;
constexpr std::size_t kRootRecordSize = 0x20;
constexpr std::size_t kRootObjectSize = 0x40;
constexpr int kRootOperations = 64;
constexpr std::uint64_t kMostValues = 16;
}  // namespace bench

// A false answer carries these bits too. A caller that tests the whole value takes 0xA5A5A500 for
// true, while one that tests the low byte sees 0.
constexpr std::uint64_t kTruthNoise = 0xA5A5A500;  // a truth value is the low byte only
// The fill is not zero, so a field the library forgets to clear reads as 0xCDCDCDCD and shows up
// in checks such as those of show_display.
constexpr unsigned char kFreshMemory = 0xCD;       // what the game's allocator leaves in a block

std::uint64_t address_of(const void* pointer) { return reinterpret_cast<std::uint64_t>(pointer); }

// The game's own name hash (FNV-1a over the bytes).
std::uint32_t name_hash(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  // The byte is mixed in before the multiplication, and the product wraps at 32 bits. Taking each
  // character as unsigned keeps bytes above 0x7F from being sign-extended into the hash.
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

std::uint32_t movie_id(std::uint32_t store_index) {
  // An index of 0x00C00005 loses its upper bits to the mask and gives 0x2A05, to which the tag is
  // then added. check_key repeats this sum to find the entry a key names.
  return (bench::kStoreBaseIdValue + (store_index & layout::movie_store::kIndexMask)) | layout::movie_key::kIdTag;
}

bool usable_side(float side) {
  // Both bounds are included, so 1 and 16384 pass while 0 and 16385 do not. The isfinite test
  // turns away NaN and infinity.
  return std::isfinite(side) && side >= bench::kSmallestSide && side <= bench::kLargestSide;
}

struct UiFunction {
  std::uint32_t offset;
  const char* name;
};

// This table only supplies names; the GameUi constructor does the installing. A function added
// there needs an entry here too, or ui_function_name returns null for it.
const UiFunction kUiFunctions[] = {
    {layout::ui_root::kSceneLookup, "scene lookup"},
    {layout::movie_loader::kMemoryFile, "memory file"},
    {layout::movie_loader::kLoad, "load movie"},
    {layout::movie_store::kNameHash, "name hash"},
    {layout::movie_store::kReserve, "store reserve"},
    {layout::movie_store::kEntry, "store entry"},
    {layout::game_memory::kAllocate, "game allocate"},
    {layout::movie_object::kBuild, "build movie object"},
    {layout::scene::kBuild, "build scene"},
    {layout::scene::kAttachMovie, "attach movie"},
    {layout::ui_root::kAddScene, "add scene"},
    {layout::display::kBuild, "build display"},
    {layout::display::kShow, "show display"},
    {layout::ui_root::kLockUi, "ui lock"},
    {layout::ui_root::kUnlockUi, "ui unlock"},
    {layout::game_value::kRelease, "release value"},
};

}  // namespace

const char* ui_function_name(std::uint32_t offset) {
  for (const UiFunction& function : kUiFunctions) {
    if (function.offset == offset) return function.name;
  }
  return nullptr;
}

std::ostream& operator<<(std::ostream& out, const MovieValue& value) {
  switch (value.type) {
    case MovieValue::Type::Null:
      return out << "null";
    case MovieValue::Type::Int:
      return out << value.number;
    case MovieValue::Type::Text:
      // The quotes keep a text that reads null apart from a real null in test output.
      return out << '"' << value.text << '"';
  }
  // Reached only when the type holds a value outside the enumeration.
  return out;
}

// Memory with a stable, 16-byte aligned address.
struct GameUi::Memory {
  Memory(std::size_t size, unsigned char fill) : bytes(new (std::align_val_t(16)) unsigned char[size]) {
    std::memset(bytes.get(), fill, size);
  }
  struct Delete {
    // Memory from an aligned new has to be released with the same alignment, which the default
    // array deleter would not pass on.
    void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t(16)); }
  };
  std::unique_ptr<unsigned char[], Delete> bytes;
};

// A file the memory-file function described.
struct GameUi::File {
  std::string name;
  // Points at the caller's bytes, not at a copy, so they must stay in place until load_movie has
  // read them.
  const unsigned char* data = nullptr;
  std::uint64_t length = 0;
  std::uint64_t handle = 0;  // once loaded
};

// What the bench knows of one built movie. check_key fills in the file and hash, check_parameters
// the size, add_scene the scene id and show_display the screen flag.
struct GameUi::Movie {
  // Null until check_key has traced the key to a loaded file, which is also how check_key tells
  // its first successful check from later ones.
  const File* file = nullptr;
  std::uint32_t name_hash = 0;
  std::uint64_t key = 0;  // where the library keeps the movie key
  // The key as first seen, kept to notice a change during later calls.
  std::uint32_t key_words[3] = {};
  std::uint64_t object = 0;
  std::uint64_t root_record = 0;
  std::uint64_t root_object = 0;
  float width = 0;
  float height = 0;
  // 0 means the scene was not added, and show_display relies on that.
  std::uint32_t scene_id = 0;
  bool on_screen = false;
};

// Kept in scenes_ under its block's address from build_scene on; its id enters scene_map_ only
// when add_scene accepts it.
struct GameUi::Scene {
  std::uint32_t id = 0;
  std::uint64_t movie_object = 0;
  bool added = false;
};

// The UI's functions. Each records its call, checks it, then answers from the UI.
struct UiFakes {
  // The game's functions are called through plain addresses with no object passed along, so each
  // fake has to look up the current UI.
  static GameUi& ui() { return GameUi::current(); }

  static DRELK_HOSTCALL std::uint64_t scene_lookup(std::uint64_t root, std::uint32_t id) {
    GameUi& u = ui();
    u.record(layout::ui_root::kSceneLookup, {root, id});
    if (root != u.root_) u.fault("scene lookup: not the UI root");
    auto found = u.scene_map_.find(id);
    // A miss returns the address of the map's end node, not 0, so the caller must compare the
    // answer with the end pointer stored in the UI root.
    return found == u.scene_map_.end() ? u.scene_map_end_ : found->second;
  }

  static DRELK_HOSTCALL void memory_file(void* description, std::uint64_t size, const void* data, std::uint64_t length,
                                         std::uint64_t zero, const char* name) {
    GameUi& u = ui();
    u.record(layout::movie_loader::kMemoryFile,
             {address_of(description), size, address_of(data), length, zero, address_of(name)});
    if (description == nullptr || name == nullptr || data == nullptr) {
      // Leaves before anything is dereferenced or written, so the description stays unmarked and
      // load_movie will refuse it.
      return u.fault("memory file: a null description, data or name");
    }
    if (size != layout::movie_loader::kDescriptionSize) u.fault("memory file: the description is not 256 bytes");
    const auto* bytes = static_cast<const unsigned char*>(description);
    for (std::size_t i = 0; i < layout::movie_loader::kDescriptionSize; ++i) {
      if (bytes[i] != 0) {
        u.fault("memory file: the description is not zeroed");
        // One fault per description is enough, however many bytes are set.
        break;
      }
    }
    if (zero != 0) u.fault("memory file: the fifth argument is not 0");
    auto file = std::make_unique<GameUi::File>();
    file->name = name;
    file->data = static_cast<const unsigned char*>(data);
    file->length = length;
    // The marker and the File's address take up the first 16 bytes, and load_movie finds the file
    // again through them.
    poke<std::uint64_t>(address_of(description), 0, bench::kFileMagic);
    poke<std::uint64_t>(address_of(description), 8, address_of(file.get()));
    // The list owns each File through a pointer, so the address stored in the description stays
    // valid when the list grows.
    u.files_.push_back(std::move(file));
  }

  static DRELK_HOSTCALL std::uint64_t load_movie(std::uint64_t context, std::uint32_t flags, const void* description) {
    GameUi& u = ui();
    u.record(layout::movie_loader::kLoad, {context, flags, address_of(description)});
    // Both values are compared with the loader block's current contents, so the library has to
    // read them from there.
    if (u.loader_ == 0 || context != peek<std::uint64_t>(u.loader_, layout::movie_loader::kContext) ||
        flags != peek<std::uint32_t>(u.loader_, layout::movie_loader::kFlags)) {
      u.fault("load movie: not the loader's fields");
    }
    // The marker is checked before the next word is used as a File pointer; without it an
    // unprepared description would lead to a wild address.
    if (description == nullptr || peek<std::uint64_t>(address_of(description)) != bench::kFileMagic) {
      u.fault("load movie: not a description the memory-file function wrote");
      return 0;
    }
    auto* file = reinterpret_cast<GameUi::File*>(peek<std::uint64_t>(address_of(description), 8));
    // A GFX file: the signature, then the version and the file's own length.
    if (file->length < 8 || std::memcmp(file->data, "GFX", 3) != 0) {
      // The length test comes first, so neither the signature nor the four-byte length at offset 4
      // is read past the end of a short file.
      u.fault("load movie: the bytes are not a GFX file");
    } else if (peek<std::uint32_t>(address_of(file->data), 4) != file->length) {
      u.fault("load movie: the length handed over is not the file's length");
    }
    // Ids queued by take_scene_during_load come into use here, so an id that was free before the
    // load may be refused by add_scene. The queue is emptied even when the load then fails, so it
    // affects one load only.
    for (std::uint32_t id : u.take_during_load_) u.take_scene(id);
    u.take_during_load_.clear();
    if (u.fail_loads_) return 0;
    // The handle is the address of a new block, which makes it nonzero and distinct from other
    // loads; check_key matches it against store entries.
    file->handle = u.block(0x10);
    return file->handle;
  }

  static DRELK_HOSTCALL std::uint32_t hash_name(std::uint32_t one, const char* name) {
    GameUi& u = ui();
    u.record(layout::movie_store::kNameHash, {one, address_of(name)});
    if (one != 1) u.fault("name hash: the first argument is not 1");
    if (name == nullptr) {
      u.fault("name hash: no name");
      return 0;
    }
    return name_hash(name);
  }

  static DRELK_HOSTCALL void store_reserve(std::uint64_t store, std::uint32_t* index, std::uint32_t hash,
                                           std::uint64_t zero) {
    GameUi& u = ui();
    u.record(layout::movie_store::kReserve, {store, address_of(index), hash, zero});
    if (store != u.game_.base() + layout::movie_store::kObject) u.fault("store reserve: not the movie store");
    if (zero != 0) u.fault("store reserve: the last argument is not 0");
    if (index == nullptr) return u.fault("store reserve: nowhere to write the index");
    // The caller gets the index with its upper bits set, and that full value is the lookup key in
    // reserved_ and store_entries_. The hash is remembered for comparison with the movie key.
    std::uint32_t reserved = bench::kStoreIndexBits | u.next_store_index_++;
    u.reserved_[reserved] = hash;
    *index = reserved;
  }

  static DRELK_HOSTCALL std::uint64_t store_entry(std::uint64_t store, std::uint32_t index) {
    GameUi& u = ui();
    u.record(layout::movie_store::kEntry, {store, index});
    if (store != u.game_.base() + layout::movie_store::kObject) u.fault("store entry: not the movie store");
    if (u.reserved_.count(index) == 0) u.fault("store entry: an index the store did not hand out");
    // Fails before an entry is created, so check_key has no entry to find for this index.
    if (u.fail_store_entries_) return 0;
    std::uint64_t& entry = u.store_entries_[index];
    // The first request for an index creates its block and later ones return the same address, so
    // a handle written there stays findable.
    if (entry == 0) entry = u.block(bench::kStoreEntrySize);
    return entry;
  }

  static DRELK_HOSTCALL std::uint64_t game_allocate(std::uint64_t size) {
    GameUi& u = ui();
    u.record(layout::game_memory::kAllocate, {size});
    // Failing by size lets a test make one kind of object run out of memory while allocations of
    // other sizes succeed.
    if (u.failing_sizes_.count(size) != 0) return 0;
    std::uint64_t address = u.block(size, kFreshMemory);
    // The exact size is kept so that the build functions can tell whether they were given a block
    // meant for their object.
    u.allocations_[address] = size;
    return address;
  }

  static DRELK_HOSTCALL std::uint64_t build_movie_object(std::uint64_t block, const void* key_ref,
                                                         const void* parameters) {
    GameUi& u = ui();
    u.record(layout::movie_object::kBuild, {block, address_of(key_ref), address_of(parameters)});
    if (!u.allocated(block, layout::movie_object::kSize)) u.fault("build movie object: not a 4352-byte game block");
    auto movie = std::make_unique<GameUi::Movie>();
    movie->object = block;
    if (key_ref == nullptr || parameters == nullptr) {
      u.fault("build movie object: no key or no parameters");
    } else {
      // The reference is two words: the address of the key, then a word that must be 0.
      if (peek<std::uint64_t>(address_of(key_ref), 8) != 0)
        u.fault("build movie object: the key's second word is not 0");
      movie->key = peek<std::uint64_t>(address_of(key_ref));
      // check_key must run before check_parameters because it sets the name hash that the
      // parameters are compared with.
      u.check_key(*movie);
      u.check_parameters(*movie, address_of(parameters));
    }
    poke<std::uint32_t>(block, layout::movie_object::kState,
                        u.ready_on_build_ ? layout::movie_object::kReady : bench::kMovieLoading);
    movie->root_record = u.block(bench::kRootRecordSize);
    movie->root_object = u.block(bench::kRootObjectSize);
    // The movie object points to a root record, and shape_root_object makes that record point to
    // the root object.
    poke<std::uint64_t>(block, layout::movie_object::kRootRecord, movie->root_record);
    u.shape_root_object(*movie);
    u.movies_.push_back(std::move(movie));
    return block;
  }

  static DRELK_HOSTCALL std::uint64_t build_scene(std::uint64_t block, std::uint64_t context, const std::uint32_t* id,
                                                  std::uint32_t kind) {
    GameUi& u = ui();
    u.record(layout::scene::kBuild, {block, context, address_of(id), kind});
    if (!u.allocated(block, layout::scene::kSize)) u.fault("build scene: not a 4944-byte game block");
    if (context != u.scene_context_) u.fault("build scene: not the UI root's scene context");
    if (kind != layout::scene::kKind) u.fault("build scene: the kind is not 2");
    auto scene = std::make_unique<GameUi::Scene>();
    if (id == nullptr) {
      u.fault("build scene: no scene id");
    } else {
      scene->id = *id;
    }
    // The scene is registered even after a fault, so the calls that follow can still be checked.
    // Without an id it keeps 0.
    u.scenes_[block] = std::move(scene);
    return block;
  }

  static DRELK_HOSTCALL void attach_movie(std::uint64_t scene, std::uint64_t movie_object) {
    GameUi& u = ui();
    u.record(layout::scene::kAttachMovie, {scene, movie_object});
    GameUi::Scene* found = u.scene_of(scene);
    if (found == nullptr) return u.fault("attach movie: not a built scene");
    // Both the scene and the movie object must have been built before this call; otherwise the
    // scene is left without a movie.
    if (u.movie_of_object(movie_object) == nullptr) return u.fault("attach movie: not a movie object");
    found->movie_object = movie_object;
  }

  static DRELK_HOSTCALL std::uint64_t add_scene(std::uint64_t root, std::uint64_t scene) {
    GameUi& u = ui();
    u.record(layout::ui_root::kAddScene, {root, scene});
    if (root != u.root_) u.fault("add scene: not the UI root");
    GameUi::Scene* found = u.scene_of(scene);
    if (found == nullptr) {
      u.fault("add scene: not a built scene");
      return kTruthNoise;
    }
    // build_scene does not write the layer word, so the library has to set it between building the
    // scene and adding it.
    if (peek<std::uint32_t>(scene, layout::scene::kLayer) != layout::scene::kMenuLayer) {
      u.fault("add scene: the scene's layer word is not 10");
    }
    GameUi::Movie* movie = u.movie_of_object(found->movie_object);
    if (movie == nullptr) u.fault("add scene: no movie attached");
    if (u.scene_map_.count(found->id) != 0) {
      u.fault("add scene: the scene id is in use");
      return kTruthNoise;
    }
    // The refusal comes after the checks, so wrong arguments are still reported when a test makes
    // the UI refuse scenes.
    if (u.refuse_scenes_) return kTruthNoise;
    u.scene_map_[found->id] = scene;
    found->added = true;
    // The movie gets the id only when its scene is accepted, and show_display uses this to tell
    // that the scene was added.
    if (movie != nullptr) movie->scene_id = found->id;
    // True comes back as 0xA5A5A501, so only the low byte gives the answer.
    return kTruthNoise | 1;
  }

  static DRELK_HOSTCALL std::uint64_t build_display(std::uint64_t block) {
    GameUi& u = ui();
    u.record(layout::display::kBuild, {block});
    if (!u.allocated(block, layout::display::kSize)) u.fault("build display: not a 208-byte game block");
    // Only the address is noted. The fields keep the allocator's fill until the library writes
    // them, and show_display inspects them then.
    u.displays_.insert(block);
    return block;
  }

  static DRELK_HOSTCALL void show_display(std::uint64_t display, std::uint64_t zero) {
    GameUi& u = ui();
    u.record(layout::display::kShow, {display, zero});
    if (u.displays_.count(display) == 0) return u.fault("show display: not a display object");
    if (zero != 0) u.fault("show display: the second argument is not 0");
    namespace fields = layout::display;
    GameUi::Movie* movie = u.movie_of_object(peek<std::uint64_t>(display, fields::kMovie));
    if (movie == nullptr) return u.fault("show display: no movie object at +0x78");
    // The zero fields are checked as well because a block from the game's allocator does not start
    // out zeroed.
    if (peek<std::uint64_t>(display, fields::kZeroWord) != 0 ||
        peek<std::uint32_t>(display, fields::kKind) != fields::kMenuKind ||
        peek<std::uint16_t>(display, fields::kZeroHalf) != 0 || peek<std::uint8_t>(display, fields::kZeroByte) != 0 ||
        peek<std::uint32_t>(display, fields::kScale) != fields::kMenuScale) {
      u.fault("show display: the display's fields are not set up");
    }
    // The state is read from the movie object's own memory, so it reflects make_ready and anything
    // else that has written there.
    if (peek<std::uint32_t>(movie->object, layout::movie_object::kState) != layout::movie_object::kReady) {
      u.fault("show display: the movie is not ready");
    }
    if (movie->scene_id == 0) u.fault("show display: the movie's scene was never added");
    if (movie->on_screen) u.fault("show display: the movie is already on screen");
    // Set even after one of the faults above that do not return, so a second show of the same
    // movie is reported.
    movie->on_screen = true;
  }

  static DRELK_HOSTCALL void ui_lock(std::uint64_t lock) {
    GameUi& u = ui();
    u.record(layout::ui_root::kLockUi, {lock});
    if (lock != u.root_ + layout::ui_root::kLock) u.fault("ui lock: not the UI root's lock");
    // The lock is only a flag, so locking twice is reported as a fault instead of blocking.
    if (u.locked_) u.fault("ui lock: already locked");
    u.locked_ = true;
  }

  static DRELK_HOSTCALL void ui_unlock(std::uint64_t lock) {
    GameUi& u = ui();
    u.record(layout::ui_root::kUnlockUi, {lock});
    if (lock != u.root_ + layout::ui_root::kLock) u.fault("ui unlock: not the UI root's lock");
    if (!u.locked_) u.fault("ui unlock: not locked");
    u.locked_ = false;
  }

  static DRELK_HOSTCALL void release_value(void* value, std::uint64_t payload) {
    GameUi& u = ui();
    u.record(layout::game_value::kRelease, {address_of(value), payload});
    // One managed answer can be outstanding at a time, and it is recognised by the address of the
    // result value the library passed to invoke. A call with another address leaves it
    // outstanding.
    if (u.unreleased_result_ == 0 || address_of(value) != u.unreleased_result_) {
      return u.fault("release value: not a value the game handed out");
    }
    if (payload != peek<std::uint64_t>(address_of(value), layout::game_value::kPayload)) {
      u.fault("release value: not the value's payload");
    }
    u.unreleased_result_ = 0;
    ++u.released_values_;
  }

  // Operation 57 of a root object: calls a function of the movie.
  static DRELK_HOSTCALL std::uint64_t invoke(std::uint64_t root, const char* path, void* result, const void* values,
                                             std::uint64_t count) {
    GameUi& u = ui();
    GameUi::Movie* movie = u.movie_of_root(root);
    if (movie == nullptr) {
      u.fault("invoke: not a root object");
      return kTruthNoise;
    }
    // The library must hold the UI lock around each call into the movie and release a managed
    // answer before making the next one.
    if (!u.locked_) u.fault("invoke: called without the UI lock");
    if (u.unreleased_result_ != 0) u.fault("invoke: the last answer was never released");
    if (peek<std::uint32_t>(movie->object, layout::movie_object::kState) != layout::movie_object::kReady) {
      u.fault("invoke: the movie is not ready");
    }
    // Checks again that the key is still in place and unchanged, since the movie keeps referring
    // to it after it was built.
    u.check_key(*movie);
    MovieCall call;
    call.movie = movie->file != nullptr ? movie->file->name : "";
    call.path = path != nullptr ? path : "";
    // The count is limited before it sizes the list or drives the loop. With 16 values the call is
    // decoded, while with 17 it is reported and recorded without arguments.
    if (count > bench::kMostValues || (count != 0 && values == nullptr)) {
      u.fault("invoke: an argument list the movie can't take");
      count = 0;
    }
    call.args.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      call.args.push_back(u.decode(address_of(values) + i * layout::game_value::kSize));
    }
    // movie_accepts is evaluated first, so bad arguments are reported even when the test has the
    // movie refuse its calls.
    bool took = u.movie_accepts(call) && !u.refuse_calls_;
    u.movie_calls_.add(std::move(call));
    if (result == nullptr) {
      u.fault("invoke: nowhere to put the answer");
      return kTruthNoise | (took ? 1 : 0);
    }
    // This must come before the answer is written, because it checks that the library handed over
    // an empty, prepared value.
    u.check_fresh_value(address_of(result));
    poke<std::uint32_t>(address_of(result), layout::game_value::kType, u.result_type_);
    bool managed = (u.result_type_ & layout::game_value::kManaged) != 0;
    // A managed answer carries the address of a new block and has to be passed to release_value.
    // Any other answer carries 1 or 0 directly and needs no release.
    poke<std::uint64_t>(address_of(result), layout::game_value::kPayload, managed ? u.block(0x10) : (took ? 1 : 0));
    if (managed) u.unreleased_result_ = address_of(result);
    return kTruthNoise | (took ? 1 : 0);
  }

  // Each index gets a function of its own, so the fault can name the operation that was called by
  // mistake.
  template <int Index>
  static DRELK_HOSTCALL std::uint64_t other_operation() {
    ui().fault("a root object's operation " + std::to_string(Index) + " was called");
    return 0;
  }

  // The table's operations are game code: stubs behind the table that jump to the fakes.
  template <int... Index>
  static void fill_table(GameModule& game, std::integer_sequence<int, Index...>) {
    auto operation = [&game](int index, const void* fake) {
      // The 64 table entries take 512 bytes and the stubs follow, 16 bytes apart. Operation 57 has
      // its pointer at byte 456 and its stub at 512 + 912 = 1424, both counted from the table's
      // start.
      std::uint32_t code = layout::root_object::kType + bench::kRootOperations * 8 + 16 * index;
      game.install(code, fake);
      // The table holds absolute addresses, so the module's base is added to the stub's offset.
      game.write<std::uint64_t>(layout::root_object::kType + 8 * index, game.base() + code);
    };
    (operation(Index, Index == layout::root_object::kInvokeOperation
                          ? reinterpret_cast<const void*>(&invoke)
                          : reinterpret_cast<const void*>(&other_operation<Index>)),
     ...);
  }
};

GameUi::GameUi(GameModule& game) : game_(game) {
  // The root has to exist before add_view, which writes the view list into it.
  root_ = block(bench::kRootSize);
  scene_map_end_ = block(0x30);
  scene_context_ = block(0x40);
  // The library needs this pointer to recognise a failed scene_lookup.
  poke<std::uint64_t>(root_, layout::ui_root::kSceneMapEnd, scene_map_end_);
  poke<std::uint64_t>(root_, layout::ui_root::kSceneContext, scene_context_);
  add_view(1920, 1080);
  set_up(true);

  game_.write<std::uint32_t>(layout::movie_store::kObject + layout::movie_store::kBaseId, bench::kStoreBaseIdValue);
  set_store_in_place(true);
  loader_ = block(bench::kLoaderSize);
  poke<std::uint64_t>(loader_, layout::movie_loader::kContext, block(0x40));
  poke<std::uint32_t>(loader_, layout::movie_loader::kFlags, bench::kLoaderFlagsValue);
  set_loader_up(true);

  // The table has to be in place before a root object's operation is called, since
  // shape_root_object points each object at it or at a deliberately wrong spot.
  UiFakes::fill_table(game_, std::make_integer_sequence<int, bench::kRootOperations>());
  auto fake = [](auto* function) { return reinterpret_cast<const void*>(function); };
  game_.install(layout::ui_root::kSceneLookup, fake(&UiFakes::scene_lookup));
  game_.install(layout::movie_loader::kMemoryFile, fake(&UiFakes::memory_file));
  game_.install(layout::movie_loader::kLoad, fake(&UiFakes::load_movie));
  game_.install(layout::movie_store::kNameHash, fake(&UiFakes::hash_name));
  game_.install(layout::movie_store::kReserve, fake(&UiFakes::store_reserve));
  game_.install(layout::movie_store::kEntry, fake(&UiFakes::store_entry));
  game_.install(layout::game_memory::kAllocate, fake(&UiFakes::game_allocate));
  game_.install(layout::movie_object::kBuild, fake(&UiFakes::build_movie_object));
  game_.install(layout::scene::kBuild, fake(&UiFakes::build_scene));
  game_.install(layout::scene::kAttachMovie, fake(&UiFakes::attach_movie));
  game_.install(layout::ui_root::kAddScene, fake(&UiFakes::add_scene));
  game_.install(layout::display::kBuild, fake(&UiFakes::build_display));
  game_.install(layout::display::kShow, fake(&UiFakes::show_display));
  game_.install(layout::ui_root::kLockUi, fake(&UiFakes::ui_lock));
  game_.install(layout::ui_root::kUnlockUi, fake(&UiFakes::ui_unlock));
  game_.install(layout::game_value::kRelease, fake(&UiFakes::release_value));
}

// Defined here because the nested types are complete only in this file, and destroying the
// pointers that own them needs the full types.
GameUi::~GameUi() = default;

GameUi& GameUi::current() { return GameModule::current().ui(); }

std::uint64_t GameUi::block(std::size_t size, unsigned char fill) {
  // memory_ holds each block through a pointer, so addresses already handed out stay valid when
  // the list grows.
  memory_.push_back(std::make_unique<Memory>(size, fill));
  return address_of(memory_.back()->bytes.get());
}

bool GameUi::allocated(std::uint64_t address, std::size_t size) const {
  auto found = allocations_.find(address);
  // Address and size must both match, and only blocks from game_allocate count. An object built in
  // a block of another size is therefore reported.
  return found != allocations_.end() && found->second == size;
}

// Down means a null global pointer; the root itself stays intact, so setting it up again restores
// the same UI.
void GameUi::set_up(bool up) { game_.write<std::uint64_t>(layout::ui_root::kGlobal, up ? root_ : 0); }

std::uint64_t GameUi::root() const { return root_; }

void GameUi::clear_views() {
  views_.clear();
  write_views();
}

void GameUi::add_view(float width, float height) {
  std::uint64_t view = block(bench::kViewSize);
  std::uint64_t record = block(bench::kSizeRecordSize);
  // The view does not hold its size itself: it points to a record, and the width and height are
  // stored there.
  poke<std::uint64_t>(view, layout::view::kRecord, record);
  poke(record, layout::view::kWidth, width);
  poke(record, layout::view::kHeight, height);
  views_.push_back({view, width, height, true});
  write_views();
}

void GameUi::add_view_without_record() {
  // No record pointer is written into this view, and expected_size skips it.
  views_.push_back({block(bench::kViewSize), 0, 0, false});
  write_views();
}

void GameUi::write_views() {
  // Each change builds a new array and leaves the old block alone, so a pointer the library read
  // earlier still leads to valid memory. The spare entry keeps the block from being empty when
  // there are no views.
  std::uint64_t array = block(8 * (views_.size() + 1));
  for (std::size_t i = 0; i < views_.size(); ++i) poke<std::uint64_t>(array, 8 * i, views_[i].address);
  poke<std::uint32_t>(root_, layout::ui_root::kViewCount, static_cast<std::uint32_t>(views_.size()));
  poke<std::uint64_t>(root_, layout::ui_root::kViews, array);
}

// The size a movie must be built with: that of the first usable view.
bool GameUi::expected_size(float& width, float& height) const {
  // The first view with a record and two usable sides wins: after one of 0 by 0, a view of 1920 by
  // 1080 is chosen. If none qualifies, the outputs are left as the caller set them.
  for (std::size_t i = 0; i < views_.size() && i < bench::kViewsScanned; ++i) {
    const View& view = views_[i];
    if (view.has_record && usable_side(view.width) && usable_side(view.height)) {
      width = view.width;
      height = view.height;
      return true;
    }
  }
  return false;
}

// Occupies the id with a bare block that is not in scenes_, so lookups find the id while scene_of
// does not recognise the block.
void GameUi::take_scene(std::uint32_t id) { scene_map_[id] = block(0x20); }

void GameUi::take_scene_during_load(std::uint32_t id) { take_during_load_.push_back(id); }

std::set<std::uint32_t> GameUi::scene_ids() const {
  std::set<std::uint32_t> ids;
  // Includes the ids a test has taken as well as those of scenes the library added.
  for (const auto& [id, node] : scene_map_) ids.insert(id);
  return ids;
}

void GameUi::set_store_in_place(bool in_place) {
  // When not in place, the store's first word points 0x40 past the expected type, so a library
  // that compares it sees a mismatch.
  std::uint32_t type = in_place ? layout::movie_store::kType : layout::movie_store::kType + 0x40;
  game_.write<std::uint64_t>(layout::movie_store::kObject, game_.base() + type);
}

void GameUi::set_loader_up(bool up) { game_.write<std::uint64_t>(layout::movie_loader::kGlobal, up ? loader_ : 0); }

void GameUi::make_ready() {
  // Only movies already built are changed; the state of later ones depends on ready_on_build_.
  for (const auto& movie : movies_)
    poke<std::uint32_t>(movie->object, layout::movie_object::kState, layout::movie_object::kReady);
}

void GameUi::set_root_object(RootObject state) {
  // The choice is kept for movies built later and applied at once to those that exist.
  root_object_ = state;
  for (const auto& movie : movies_) shape_root_object(*movie);
}

void GameUi::shape_root_object(const Movie& movie) {
  // Missing clears the record's pointer to the root object, while WrongType keeps the object but
  // shifts its table pointer by 0x100. Both words are written on each call, so switching back to
  // another state undoes either.
  poke<std::uint64_t>(movie.root_record, layout::movie_object::kRootRecordObject,
                      root_object_ == RootObject::Missing ? 0 : movie.root_object);
  std::uint32_t table =
      root_object_ == RootObject::WrongType ? layout::root_object::kType + 0x100 : layout::root_object::kType;
  poke<std::uint64_t>(movie.root_object, 0, game_.base() + table);
}

// The key must name a store entry that holds the loaded movie, under the
// movie's name hash, and stay where it is while the movie lives.
void GameUi::check_key(Movie& movie) {
  if (movie.key == 0) return fault("movie key: none");
  std::uint32_t hash = peek<std::uint32_t>(movie.key, 0);
  std::uint32_t id = peek<std::uint32_t>(movie.key, 4);
  std::uint32_t kind = peek<std::uint32_t>(movie.key, 8);
  // Once a file has been found, later checks only compare the three words with those seen at
  // first. If the first check found no file, the next call goes through the full search again.
  if (movie.file != nullptr) {
    if (hash != movie.key_words[0] || id != movie.key_words[1] || kind != movie.key_words[2]) {
      fault("movie key: changed after the movie object was built");
    }
    return;
  }
  movie.key_words[0] = hash;
  movie.key_words[1] = id;
  movie.key_words[2] = kind;
  if (kind != layout::movie_key::kKind) fault("movie key: the third word is not 6");
  // The id is worked out afresh from each store index, and the matching entry must already contain
  // the handle that load_movie returned. The library therefore has to fill the entry before it
  // builds the movie object.
  for (const auto& [index, entry] : store_entries_) {
    if (movie_id(index) != id) continue;
    std::uint64_t handle = peek<std::uint64_t>(entry, layout::movie_store::kEntryHandle);
    for (const auto& file : files_) {
      // Files that were not loaded have handle 0 and are skipped, so an entry whose handle is
      // still 0 does not match one of them.
      if (file->handle != 0 && file->handle == handle) movie.file = file.get();
    }
    if (movie.file == nullptr) return fault("movie key: the store entry holds no loaded movie");
    // The hash must agree in three places: the key, the reservation made through store_reserve,
    // and the name given to memory_file.
    if (reserved_[index] != hash || name_hash(movie.file->name) != hash) {
      fault("movie key: not the hash of the movie's name");
    }
    // Stored even after a mismatch, so check_parameters compares against the key's own hash.
    movie.name_hash = hash;
    return;
  }
  fault("movie key: no store entry has this id");
}

void GameUi::check_parameters(Movie& movie, std::uint64_t parameters) {
  namespace fields = layout::movie_parameters;
  unsigned char bytes[fields::kSize];
  std::memcpy(bytes, reinterpret_cast<const void*>(parameters), sizeof bytes);
  for (std::size_t i = 0; i < fields::kSides; ++i) {
    if (bytes[i] != 0) {
      fault("movie parameters: the first 16 bytes are not zero");
      break;
    }
  }
  // The four floats are width, height and the same pair again, so a view of 1920 by 1080 needs
  // 1920, 1080, 1920, 1080.
  float sides[4];
  std::memcpy(sides, bytes + fields::kSides, sizeof sides);
  movie.width = sides[0];
  movie.height = sides[1];
  float width = 0, height = 0;
  // With no usable view the expected size stays 0 by 0, so sides other than 0 lead to the next
  // fault as well.
  if (!expected_size(width, height)) fault("movie parameters: built although no view has a size");
  if (sides[0] != width || sides[1] != height || sides[2] != width || sides[3] != height) {
    fault("movie parameters: not the UI size of the first usable view, twice");
  }
  // The first word is the movie's name hash and the other four are fixed settings.
  std::uint32_t words[5];
  std::memcpy(words, bytes + fields::kNameHash, sizeof words);
  if (words[0] != movie.name_hash) fault("movie parameters: not the movie's name hash");
  for (int i = 0; i < 4; ++i) {
    if (words[i + 1] != fields::kSettingValues[i]) {
      fault("movie parameters: the last four words are not 134, 0, 1, 1");
      break;
    }
  }
}

// A value the library prepared: 16 bytes of 0xFF, zeros around the type and the payload.
bool GameUi::check_value_frame(std::uint64_t value, const char* what) {
  namespace fields = layout::game_value;
  // Stops at the first problem, so a badly prepared value gives one fault instead of one per byte.
  for (std::size_t i = 0; i < fields::kHeadSize; ++i) {
    if (peek<std::uint8_t>(value, i) != 0xFF) {
      fault(std::string(what) + ": the first 16 bytes are not 0xFF");
      return false;
    }
  }
  if (peek<std::uint64_t>(value, fields::kZeroA) != 0 || peek<std::uint32_t>(value, fields::kZeroB) != 0 ||
      peek<std::uint64_t>(value, fields::kZeroC) != 0) {
    fault(std::string(what) + ": the reserved words are not zero");
    return false;
  }
  return true;
}

void GameUi::check_fresh_value(std::uint64_t value) {
  // A broken frame has already been reported, so the type and payload are not examined as well.
  if (!check_value_frame(value, "invoke result")) return;
  if (peek<std::uint32_t>(value, layout::game_value::kType) != 0 ||
      peek<std::uint64_t>(value, layout::game_value::kPayload) != 0) {
    fault("invoke result: not an empty value");
  }
}

MovieValue GameUi::decode(std::uint64_t value) {
  // The result is ignored on purpose of decoding on: a broken frame is reported, and the type and
  // payload are still read so the recorded call keeps its argument.
  check_value_frame(value, "invoke argument");
  std::uint32_t type = peek<std::uint32_t>(value, layout::game_value::kType);
  std::uint64_t payload = peek<std::uint64_t>(value, layout::game_value::kPayload);
  switch (type) {
    case layout::game_value::kNull:
      if (payload != 0) fault("invoke argument: a null with a payload");
      return MovieValue::null();
    case layout::game_value::kInt:
      // A negative number must be stored in the lower half alone: -1 is 0x00000000FFFFFFFF. Sign
      // extension to 64 bits is reported, and the cast below turns the lower half back into -1.
      if (payload >> 32 != 0) fault("invoke argument: an integer whose upper half is not 0");
      return MovieValue::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(payload)));
    case layout::game_value::kText:
      if (payload == 0) {
        fault("invoke argument: a text without characters");
        return MovieValue::of("");
      }
      return MovieValue::of(reinterpret_cast<const char*>(payload));
    default:
      fault("invoke argument: a value of type " + std::to_string(type));
      // An unknown type becomes null, so the arguments after it keep their positions.
      return MovieValue::null();
  }
}

// The movie's root functions and what they take.
bool GameUi::movie_accepts(const MovieCall& call) {
  using Type = MovieValue::Type;
  // Does not check the index, so the argument count has to be tested before this is used.
  auto is = [&call](std::size_t i, Type type) { return call.args[i].type == type; };
  if (call.path == "root.drelk_hide") {
    if (!call.args.empty()) fault("drelk_hide: takes no arguments");
    // Surplus arguments are reported, but the call still counts as accepted, unlike a malformed
    // drelk_set.
    return true;
  }
  if (call.path == "root.drelk_set") {
    // The size comparison stands first so that the tests after it do not run on a shorter list.
    // Only the second argument may be either null or text.
    if (call.args.size() != 6 || !is(0, Type::Text) || !(is(1, Type::Null) || is(1, Type::Text)) ||
        !is(2, Type::Text) || !is(3, Type::Text) || !is(4, Type::Int) || !is(5, Type::Text)) {
      fault("drelk_set: takes title, search or null, counter, rows, highlight and description");
      return false;
    }
    return true;
  }
  // An unknown path is not a fault here; invoke records the call and answers false.
  return false;  // the movie has no such function
}

GameUi::Movie* GameUi::movie_of_object(std::uint64_t movie_object) {
  for (const auto& movie : movies_) {
    if (movie->object == movie_object) return movie.get();
  }
  return nullptr;
}

GameUi::Movie* GameUi::movie_of_root(std::uint64_t root_object) {
  for (const auto& movie : movies_) {
    // Root operations receive the root object's address, which is a separate block from the movie
    // object, so the two searches are not interchangeable.
    if (movie->root_object == root_object) return movie.get();
  }
  return nullptr;
}

GameUi::Scene* GameUi::scene_of(std::uint64_t scene) {
  auto found = scenes_.find(scene);
  // Null also for ids occupied by take_scene, since those blocks are not built scenes.
  return found == scenes_.end() ? nullptr : found->second.get();
}

std::vector<GameMovie> GameUi::movies() const {
  std::vector<GameMovie> list;
  for (const auto& movie : movies_) {
    // Copies the state in build order. The name is empty until the key has been traced to a file,
    // and the scene id is 0 until the scene is added.
    list.push_back({movie->file != nullptr ? movie->file->name : "", movie->name_hash, movie->object, movie->width,
                    movie->height, movie->scene_id, movie->on_screen});
  }
  return list;
}

std::vector<MovieCall> GameUi::movie_calls() const { return movie_calls_.all(); }

std::vector<MovieCall> GameUi::movie_calls(const std::string& path) const {
  // The whole path is compared, so a search needs "root.drelk_set", not the function's name alone.
  return movie_calls_.where([&path](const MovieCall& call) { return call.path == path; });
}

void GameUi::clear_movie_calls() { movie_calls_.clear(); }

// Faults and call records are passed on to the GameModule, so a test looks for them there and not
// in GameUi.
void GameUi::fault(std::string text) { game_.fault(std::move(text)); }

void GameUi::record(std::uint32_t offset, std::vector<std::uint64_t> args) { game_.record(offset, std::move(args)); }

}  // namespace testbench
