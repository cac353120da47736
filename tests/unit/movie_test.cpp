// Movies in the bench's game UI: loading under a scene id and a name, the UI
// size, every failure text, showing, and calls with their game values.
#include "drelk-rt/movie.h"

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "movie/menu_movie.h"
#include "testbench/game_ui.h"
#include "testbench/no_faults.h"
#include "testbench/simulated_game.h"
#include "tests/unit/linked.h"

using namespace drelk;
using testbench::MovieValue;
using Values = std::vector<MovieValue>;

namespace {

// Base of every scene id in these tests. The id tried is this value plus the mod index plus
// 0x10000 for each earlier try, so mod index 2 on its fourth try gets kFirstScene + 0x30002.
constexpr u32 kFirstScene = 0x44524C4B;

// The length travels with the bytes, as the file is binary and may hold zero bytes. The bench
// compares this length with the file's own.
StringView menu_movie() { return StringView::from_bytes(drelk::movie::menu_bytes, drelk::movie::menu_length); }

// A game of its own for each case of a table.
struct Fresh {
  // The game is linked before a case arranges anything in it, and each case starts with no scenes,
  // movies or calls left from the one before.
  Fresh() { game.link(DRELK_LINK); }
  // Runs at the end of each loop pass, also when an ASSERT leaves the test early, so a fault is
  // reported under the case that caused it. That is why `what` has to be set right after
  // construction.
  ~Fresh() { EXPECT_TRUE(testbench::no_faults(game)) << what; }
  testbench::GameModule game;
  // Taken from `game`, so `game` must stay declared above it: members are initialized in the order
  // of their declaration.
  testbench::GameUi& ui = game.ui();
  std::string what;
};

using MovieCases = Linked;

// One linked game for the whole test, with the fault check at its end. Tests that go through a
// table use MovieCases instead, which brings no game, and make a Fresh one per case.
class Movie : public Linked {
 protected:
  Movie() { game.link(DRELK_LINK); }

  void TearDown() override { EXPECT_TRUE(testbench::no_faults(game)); }

  movie::MovieSlot load(StringView name = "drelk_menu", u16 mod_index = 0) {
    return movie::load(name, mod_index, menu_movie());
  }

  // The sizes the game's allocator was asked for, in order. A refused request is listed too, which
  // lets a test see the very allocation that failed.
  std::vector<std::uint64_t> allocation_sizes() const {
    std::vector<std::uint64_t> sizes;
    for (const auto& call : game.calls("game allocate")) sizes.push_back(call.args[0]);
    return sizes;
  }

  testbench::GameModule game;
  // Bound to `game` above it, so the order of these two members matters.
  testbench::GameUi& ui = game.ui();
};

TEST_F(Movie, LoadsShowsAndTakesACall) {
  movie::MovieSlot slot = load();
  ASSERT_TRUE(slot.loaded()) << str(slot.failure);
  EXPECT_EQ(slot.scene_id, kFirstScene);
  EXPECT_FALSE(slot.on_screen);
  ASSERT_EQ(ui.movies().size(), 1u);
  // A copy, taken before the movie is shown. Its on_screen stays false afterwards, so the check
  // after show() has to ask the UI again.
  testbench::GameMovie built = ui.movies()[0];
  EXPECT_EQ(built.name, "drelk_menu");
  EXPECT_EQ(built.scene_id, kFirstScene);
  EXPECT_EQ(built.width, 1920);
  EXPECT_EQ(built.height, 1080);
  EXPECT_FALSE(built.on_screen);
  EXPECT_EQ(ui.scene_ids().count(kFirstScene), 1u);

  EXPECT_TRUE(movie::is_ready(slot));
  // show() returns the failure text, so an empty Optional means that it worked.
  EXPECT_FALSE(movie::show(slot).has_value());
  EXPECT_TRUE(slot.on_screen);
  EXPECT_TRUE(ui.movies()[0].on_screen);

  // One argument of each kind in a single call. The null and the empty text must arrive as two
  // different values, and the tabs must pass through unchanged.
  const movie::MovieArg args[] = {movie::MovieArg::of_text("Brantel"), movie::MovieArg::null(),
                                  movie::MovieArg::of_text("1/7"),     movie::MovieArg::of_text("a\tx\t"),
                                  movie::MovieArg::of_int(0),          movie::MovieArg::of_text("")};
  // Forgets the calls made by loading and showing, so that the list of names below holds only what
  // this one call did.
  game.clear_calls();
  EXPECT_EQ(movie::call(slot, "root.drelk_set", args), movie::CallResult::Took);
  ASSERT_EQ(ui.movie_calls().size(), 1u);
  testbench::MovieCall call = ui.movie_calls()[0];
  EXPECT_EQ(call.movie, "drelk_menu");
  EXPECT_EQ(call.path, "root.drelk_set");
  EXPECT_EQ(call.args, (Values{MovieValue::of("Brantel"), MovieValue::null(), MovieValue::of("1/7"),
                               MovieValue::of("a\tx\t"), MovieValue::integer(0), MovieValue::of("")}));
  std::vector<std::string> names;
  for (const auto& c : game.calls()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ui lock", "ui unlock"})) << "the call itself runs under the lock";
  EXPECT_FALSE(ui.locked());
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::Took);
  EXPECT_EQ(ui.movie_calls("root.drelk_hide").size(), 1u);
}

// Each try adds 0x10000 to the scene id and the try's number to the name: with the first id taken,
// "m" becomes "m_r1". The mod index sits in the low part of the id, so copies with different
// indexes never compete for one id.
TEST_F(MovieCases, SceneIdsAndNames) {
  struct Case {
    const char* what;
    u16 mod_index;
    std::vector<u32> taken;
    u32 scene_id;
    std::string name;
  };
  std::vector<u32> all_but_last;
  // Takes tries 0 to 62 and leaves only try 63 free, which is the last one made.
  for (u32 i = 0; i < 63; ++i) all_but_last.push_back(kFirstScene + i * 0x10000);
  const Case cases[] = {
      {"first copy", 0, {}, kFirstScene, "m"},
      {"second copy beside the first copy's scene", 1, {kFirstScene}, kFirstScene + 1, "m"},
      {"first id taken", 0, {kFirstScene}, kFirstScene + 0x10000, "m_r1"},
      {"another copy's id is no reason to move", 0, {kFirstScene + 1}, kFirstScene, "m"},
      {"three taken",
       2,
       {kFirstScene + 2, kFirstScene + 0x10002, kFirstScene + 0x20002},
       kFirstScene + 0x30002,
       "m_r3"},
      {"the 64th and last try", 0, all_but_last, kFirstScene + 63 * 0x10000, "m_r63"},
  };
  for (const Case& c : cases) {
    Fresh fresh;
    fresh.what = c.what;
    for (u32 id : c.taken) fresh.ui.take_scene(id);
    movie::MovieSlot slot = movie::load("m", c.mod_index, menu_movie());
    ASSERT_TRUE(slot.loaded()) << c.what;
    EXPECT_EQ(slot.scene_id, c.scene_id) << c.what;
    ASSERT_EQ(fresh.ui.movies().size(), 1u) << c.what;
    EXPECT_EQ(fresh.ui.movies()[0].name, c.name) << c.what;
    EXPECT_EQ(fresh.ui.movies()[0].scene_id, c.scene_id) << c.what;
    // Comparing the whole set catches both a scene that was lost and one created in addition to
    // the expected one.
    std::set<u32> ids(c.taken.begin(), c.taken.end());
    ids.insert(c.scene_id);
    EXPECT_EQ(fresh.ui.scene_ids(), ids) << c.what << ": the scenes already there stay";
  }
}

// A view counts when it has a record and both sides are finite and between 1 and 16384, bounds
// included. So 0.5 and 16384.5 are passed over, and the size is taken whole from one view, never a
// width from one and a height from another.
TEST_F(MovieCases, UiSizeComesFromTheFirstViewThatHasOne) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct View {
    float width, height;
    // False makes a view that is present in the game but has no record to read a size from. Such a
    // view must be skipped without ending the search.
    bool record = true;
  };
  struct Case {
    const char* what;
    std::vector<View> views;
    float width, height;  // 0: no size
  };
  // The usable 800 x 600 view stands at index 256, one past the last view that is looked at, so
  // the load must fail as if there were no size at all.
  std::vector<View> late(256, View{0, 0});
  late.push_back({800, 600});
  const Case cases[] = {
      {"the first of two", {{1280, 720}, {1920, 1080}}, 1280, 720},
      {"unusable views skipped",
       {{kNaN, 1080}, {1280, kInf}, {0, 1080}, {1280, 0.5f}, {16384.5f, 100}, {0, 0, false}, {1024, 768}},
       1024,
       768},
      {"the bounds count", {{1, 16384}}, 1, 16384},
      {"none usable", {{-1, 720}, {0, 0, false}}, 0, 0},
      {"no views", {}, 0, 0},
      {"only the first 256 views count", late, 0, 0},
  };
  for (const Case& c : cases) {
    Fresh fresh;
    fresh.what = c.what;
    // Removes the views the bench starts with. Otherwise one of them could supply the size before
    // the case's own views are reached.
    fresh.ui.clear_views();
    for (const View& v : c.views) {
      if (v.record) {
        fresh.ui.add_view(v.width, v.height);
      } else {
        fresh.ui.add_view_without_record();
      }
    }
    movie::MovieSlot slot = movie::load("m", 0, menu_movie());
    if (c.width == 0) {
      EXPECT_FALSE(slot.loaded()) << c.what;
      EXPECT_EQ(str(slot.failure), "the game has no movie view to take the UI size from yet") << c.what;
      EXPECT_TRUE(fresh.ui.movies().empty()) << c.what;
    } else {
      ASSERT_TRUE(slot.loaded()) << c.what;
      ASSERT_EQ(fresh.ui.movies().size(), 1u) << c.what;
      EXPECT_EQ(fresh.ui.movies()[0].width, c.width) << c.what;
      EXPECT_EQ(fresh.ui.movies()[0].height, c.height) << c.what;
    }
  }
}

// Each arrangement breaks one step of the load and leaves the others working, so the text tells
// which step failed. Two texts speak of an existing scene: one when all 64 ids are taken before
// loading, the other when the chosen id is taken while the movie loads.
TEST_F(MovieCases, EveryLoadFailureHasItsText) {
  struct Case {
    const char* what;
    void (*arrange)(testbench::GameUi&);
    // A std::string and not a pointer, so that a name can carry a NUL: "m\0x" keeps its three
    // bytes and is handed over with that length.
    std::string name;
    const char* failure;
  };
  const Case cases[] = {
      {"UI not up", [](testbench::GameUi& u) { u.set_up(false); }, "m", "the game's UI isn't up yet"},
      {"every scene id taken",
       [](testbench::GameUi& u) {
         // All 64 ids that mod index 0 can try. One fewer and the load would succeed with the name
         // "m_r63".
         for (u32 i = 0; i < 64; ++i) u.take_scene(kFirstScene + i * 0x10000);
       },
       "m", "the menu scene already exists"},
      {"store moved", [](testbench::GameUi& u) { u.set_store_in_place(false); }, "m",
       "the movie store isn't where this build keeps it"},
      {"loader not up", [](testbench::GameUi& u) { u.set_loader_up(false); }, "m",
       "the game's movie loader isn't up yet"},
      {"NUL in the name", [](testbench::GameUi&) {}, std::string("m\0x", 3), "bad movie name"},
      {"load fails", [](testbench::GameUi& u) { u.fail_loads(true); }, "m", "the game couldn't load the movie"},
      {"store full", [](testbench::GameUi& u) { u.fail_store_entries(true); }, "m", "the movie store had no free slot"},
      {"no view", [](testbench::GameUi& u) { u.clear_views(); }, "m",
       "the game has no movie view to take the UI size from yet"},
      {"no memory for the movie object", [](testbench::GameUi& u) { u.fail_allocations_of(4352); }, "m",
       "out of memory"},
      {"scene taken while loading", [](testbench::GameUi& u) { u.take_scene_during_load(kFirstScene); }, "m",
       "the movie's scene already exists"},
      {"no memory for the scene", [](testbench::GameUi& u) { u.fail_allocations_of(4944); }, "m", "out of memory"},
      {"scene refused", [](testbench::GameUi& u) { u.refuse_scenes(true); }, "m", "the game refused the scene"},
  };
  for (const Case& c : cases) {
    Fresh fresh;
    fresh.what = c.what;
    c.arrange(fresh.ui);
    movie::MovieSlot slot = movie::load(StringView(c.name.data(), c.name.size()), 0, menu_movie());
    EXPECT_FALSE(slot.loaded()) << c.what;
    EXPECT_EQ(slot.state, movie::SlotState::NotLoaded) << c.what;
    EXPECT_EQ(str(slot.failure), c.failure) << c.what;
  }
}

// Both allocations fail with the same text, so the text alone can't tell them apart. The sizes
// can: 4352 for the movie object was granted and the object built, then 4944 for the scene was
// refused and no scene was built.
TEST_F(Movie, TheTwoOutOfMemoryFailuresComeFromTheirOwnAllocations) {
  ui.fail_allocations_of(4944);
  EXPECT_EQ(str(load().failure), "out of memory");
  EXPECT_EQ(allocation_sizes(), (std::vector<std::uint64_t>{4352, 4944}));
  EXPECT_EQ(game.calls("build movie object").size(), 1u);
  EXPECT_TRUE(game.calls("build scene").empty());
}

// Until the movie is ready, neither show() nor call() may take the UI lock or reach the movie. A
// slot that was refused can be shown later, and showing it a second time succeeds without building
// or showing another display.
TEST_F(Movie, ShowWaitsForTheMovieAndBuildsTheDisplayOnce) {
  ui.set_ready_on_build(false);
  movie::MovieSlot slot = load();
  ASSERT_TRUE(slot.loaded());
  EXPECT_FALSE(movie::is_ready(slot));
  Optional<StringView> failure = movie::show(slot);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(str(*failure), "the movie isn't ready yet");
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::NotReady);
  EXPECT_TRUE(game.calls("ui lock").empty());
  EXPECT_TRUE(ui.movie_calls().empty());

  ui.make_ready();
  EXPECT_FALSE(movie::show(slot).has_value());
  EXPECT_FALSE(movie::show(slot).has_value());
  EXPECT_EQ(game.calls("build display").size(), 1u);
  EXPECT_EQ(game.calls("show display").size(), 1u);
  // The display is the last thing allocated, and only show() asks for it; loading doesn't.
  EXPECT_EQ(allocation_sizes().back(), 208u);
}

// The slot must not claim to be on screen when its display could not be made, and the game must
// not be asked to show one.
TEST_F(Movie, ShowWithoutMemoryForTheDisplay) {
  movie::MovieSlot slot = load();
  ui.fail_allocations_of(208);
  Optional<StringView> failure = movie::show(slot);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(str(*failure), "out of memory");
  EXPECT_FALSE(slot.on_screen);
  EXPECT_TRUE(game.calls("show display").empty());
}

TEST_F(Movie, ArgumentsBecomeGameValues) {
  movie::MovieSlot slot = load();
  ASSERT_FALSE(movie::show(slot).has_value());
  // NULs at the front, in the middle, doubled and at the end. All four are dropped, which leaves
  // "ab"; a text ended at its first NUL would arrive empty.
  const char with_nuls[] = {'\0', 'a', '\0', '\0', 'b', '\0'};
  const movie::MovieArg args[] = {
      movie::MovieArg::of_text(StringView(with_nuls, sizeof with_nuls)),
      movie::MovieArg::null(),
      movie::MovieArg::of_text("\xE2\x80\xBA \xC3\xA4"),
      movie::MovieArg::of_text(""),
      movie::MovieArg::of_int(-1),
      movie::MovieArg::of_text(StringView("\0", 1)),
  };
  EXPECT_EQ(movie::call(slot, "root.drelk_set", args), movie::CallResult::Took);
  ASSERT_EQ(ui.movie_calls().size(), 1u);
  // The bytes written as escapes above must equal this literal, so the file has to be compiled
  // with UTF-8 as its character set.
  EXPECT_EQ(ui.movie_calls()[0].args, (Values{MovieValue::of("ab"), MovieValue::null(), MovieValue::of("› ä"),
                                              MovieValue::of(""), MovieValue::integer(-1), MovieValue::of("")}));
  // The largest 32-bit signed integer has to arrive exactly. Passed through a float it would be
  // rounded to 2147483648.
  const movie::MovieArg big[] = {movie::MovieArg::of_text("t"),       movie::MovieArg::of_text("s"),
                                 movie::MovieArg::of_text("c"),       movie::MovieArg::of_text("r"),
                                 movie::MovieArg::of_int(0x7FFFFFFF), movie::MovieArg::of_text("d")};
  EXPECT_EQ(movie::call(slot, "root.drelk_set", big), movie::CallResult::Took);
  EXPECT_EQ(ui.movie_calls().back().args[4], MovieValue::integer(0x7FFFFFFF));
}

TEST_F(Movie, CallsReuseTheSlotsBuffersAndGrowThemWhole) {
  movie::MovieSlot slot = load();
  ASSERT_FALSE(movie::show(slot).has_value());
  // The short texts size the slot's buffers first, so that the next call has to grow buffers
  // already in use.
  const movie::MovieArg small[] = {movie::MovieArg::of_text("a"),   movie::MovieArg::null(),
                                   movie::MovieArg::of_text("1/1"), movie::MovieArg::of_text("r"),
                                   movie::MovieArg::of_int(0),      movie::MovieArg::of_text("h")};
  EXPECT_EQ(movie::call(slot, "root.drelk_set", small), movie::CallResult::Took);
  // The texts outgrow the buffers in the middle of the call: every text must
  // still arrive whole.
  const std::string long_text(500, 'x');
  const movie::MovieArg grown[] = {
      movie::MovieArg::of_text("first"), movie::MovieArg::of_text("search"),
      movie::MovieArg::of_text("1/1"),   movie::MovieArg::of_text(StringView(long_text.data(), long_text.size())),
      movie::MovieArg::of_int(0),        movie::MovieArg::of_text("last")};
  EXPECT_EQ(movie::call(slot, "root.drelk_set", grown), movie::CallResult::Took);
  EXPECT_EQ(ui.movie_calls().back().args,
            (Values{MovieValue::of("first"), MovieValue::of("search"), MovieValue::of("1/1"), MovieValue::of(long_text),
                    MovieValue::integer(0), MovieValue::of("last")}));
  EXPECT_EQ(ui.movie_calls().back().path, "root.drelk_set");

  // The buffers are large enough by now. Ten more calls of the same size and one shorter call must
  // not allocate or reallocate, so the two counters together stay where they were.
  auto before = host.memory();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(movie::call(slot, "root.drelk_set", grown), movie::CallResult::Took);
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::Took);
  EXPECT_EQ(host.memory().alloc_calls + host.memory().realloc_calls, before.alloc_calls + before.realloc_calls);
  EXPECT_EQ(ui.movie_calls().back().path, "root.drelk_hide");
}

// NotReady means there is no movie object to call yet; NotTaken means the call was made or tried
// and came to nothing. The count of calls the movie received tells how far each one got.
TEST_F(Movie, CallsTheMovieDoesNotTake) {
  movie::MovieSlot slot = load();
  ASSERT_FALSE(movie::show(slot).has_value());

  EXPECT_EQ(movie::call(slot, "root.no_such_function"), movie::CallResult::NotTaken);
  EXPECT_EQ(ui.movie_calls().size(), 1u) << "reached the movie, which has no such function";

  // The length is 17: 15 bytes of a valid path, the NUL and an "x". Cut at the NUL, it would
  // wrongly call drelk_hide.
  EXPECT_EQ(movie::call(slot, StringView("root.drelk_hide\0x", 17)), movie::CallResult::NotTaken);
  EXPECT_EQ(ui.movie_calls().size(), 1u) << "a path with a NUL never reaches the movie";

  ui.refuse_calls(true);
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::NotTaken);
  ui.refuse_calls(false);

  // A root object of the wrong type is found before the lock is taken, so there is nothing to
  // unlock.
  ui.set_root_object(testbench::GameUi::RootObject::WrongType);
  game.clear_calls();
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::NotTaken);
  EXPECT_TRUE(game.calls("ui lock").empty());

  ui.set_root_object(testbench::GameUi::RootObject::Missing);
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::NotReady);

  ui.set_root_object(testbench::GameUi::RootObject::Present);
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::Took);
  // Three calls reached the movie: the unknown function, the refused one and the last. The refused
  // call is counted although it was not taken.
  EXPECT_EQ(ui.movie_calls().size(), 3u);

  movie::MovieSlot not_loaded;
  EXPECT_EQ(movie::call(not_loaded, "root.drelk_hide"), movie::CallResult::NotReady);
}

TEST_F(Movie, AnswersTheGameOwnsAreReleased) {
  movie::MovieSlot slot = load();
  ASSERT_FALSE(movie::show(slot).has_value());
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::Took);
  EXPECT_TRUE(game.calls("release value").empty()) << "a truth value is not the game's to release";

  // From here on the movie answers with a value that the game holds, and each call has to give its
  // answer back: two calls, two releases. A missed one would leak on every call.
  ui.set_result_type(0x46);
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::Took);
  EXPECT_EQ(movie::call(slot, "root.drelk_hide"), movie::CallResult::Took);
  EXPECT_EQ(ui.released_values(), 2);
  EXPECT_EQ(game.calls("release value").size(), 2u);
}

// The bench's loader knows a GFX file by its signature and its own length;
// the embedded file's length is what must be handed over.
TEST(MovieBench, TheLoaderChecksTheBytesItIsHanded) {
  testbench::Host host;
  host.fill(DRELK_LINK, nullptr);
  record_link();
  struct Case {
    const char* what;
    std::string bytes;
    const char* fault;  // null: none
  };
  std::string real(reinterpret_cast<const char*>(drelk::movie::menu_bytes), drelk::movie::menu_length);
  // Adds 57176 - 53065 = 4111 zero bytes. The embedded file must stay shorter than 57176 bytes, or
  // this unsigned subtraction wraps around.
  std::string padded = real + std::string(57176 - real.size(), '\0');
  std::string not_gfx = real;
  // Only the first byte changes and the length stays right, so the signature is the sole cause of
  // the fault.
  not_gfx[0] = 'F';
  const Case cases[] = {
      {"the embedded movie", real, nullptr},
      {"padded to another length", padded, "load movie: the length handed over is not the file's length"},
      {"another signature", not_gfx, "load movie: the bytes are not a GFX file"},
  };
  for (const Case& c : cases) {
    testbench::GameModule game;
    game.link(DRELK_LINK);
    movie::MovieSlot slot = movie::load("m", 0, StringView(c.bytes.data(), c.bytes.size()));
    // The bench loads wrong bytes all the same and only notes a fault, so the list of faults is
    // what tells the cases apart.
    EXPECT_TRUE(slot.loaded()) << c.what;
    std::vector<std::string> expected;
    if (c.fault != nullptr) expected.push_back(c.fault);
    EXPECT_EQ(game.faults(), expected) << c.what;
  }
  // Pins the embedded file: a new menu movie of another size needs a new number here.
  EXPECT_EQ(real.size(), 53065u);
  EXPECT_EQ(real.substr(0, 3), "GFX");
}

}  // namespace
