#pragma once
// The game's UI as a movie meets it: the UI root with its views, its scene map
// and its lock; the movie store and the movie loader; movie objects whose root
// object takes calls through operation 57 of its table; scenes; display
// objects; the release of values the game owns. Every fake records its call
// in the game's call list and checks what it was handed (a mistake becomes a
// fault of the game module), and each step can be made to fail.
//
// Written from the game's side; where the game keeps what is the build's
// layout file, shared with the library: drelk-rt/game_layout.h.
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "testbench/non_copyable.h"
#include "testbench/recorded.h"

namespace testbench {

class GameModule;

// The name under which a call of a UI function is recorded; null for other offsets.
const char* ui_function_name(std::uint32_t offset);

// One argument a movie function received.
struct MovieValue {
  enum class Type { Null, Int, Text };
  Type type = Type::Null;
  std::int32_t number = 0;
  std::string text;

  static MovieValue null() { return {}; }
  static MovieValue integer(std::int32_t number) { return {Type::Int, number, {}}; }
  static MovieValue of(std::string text) { return {Type::Text, 0, std::move(text)}; }
  bool operator==(const MovieValue&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MovieValue& value);

// One call that reached a movie's root object.
struct MovieCall {
  std::string movie;  // the name the movie was loaded under
  std::string path;
  std::vector<MovieValue> args;
};

// A movie the game built a movie object for.
struct GameMovie {
  std::string name;
  std::uint32_t name_hash = 0;
  std::uint64_t movie_object = 0;
  float width = 0;  // the UI size it was built with
  float height = 0;
  std::uint32_t scene_id = 0;  // 0 until its scene was added
  bool on_screen = false;
};

class GameUi : NonCopyable {
 public:
  explicit GameUi(GameModule& game);
  ~GameUi();

  // The UI of the game module whose fakes currently answer.
  static GameUi& current();

  // The UI root: up (the default) or not up yet.
  void set_up(bool up);
  std::uint64_t root() const;

  // Views; the UI starts with one of 1920 x 1080.
  void clear_views();
  void add_view(float width, float height);
  void add_view_without_record();

  // Scene ids someone else uses, now or in the middle of the next movie load.
  void take_scene(std::uint32_t id);
  void take_scene_during_load(std::uint32_t id);
  std::set<std::uint32_t> scene_ids() const;

  // The movie store's first word as this build has it, or another.
  void set_store_in_place(bool in_place);
  void set_loader_up(bool up);
  void fail_loads(bool fail) { fail_loads_ = fail; }
  void fail_store_entries(bool fail) { fail_store_entries_ = fail; }
  // Every game allocation of `size` bytes answers null.
  void fail_allocations_of(std::uint64_t size) { failing_sizes_.insert(size); }
  void refuse_scenes(bool refuse) { refuse_scenes_ = refuse; }

  // Movie objects: ready as soon as they are built (the default), or only
  // after make_ready().
  void set_ready_on_build(bool ready) { ready_on_build_ = ready; }
  void make_ready();
  enum class RootObject { Present, Missing, WrongType };
  // For every movie object, built or still to come.
  void set_root_object(RootObject state);
  // Calls answer false instead of true.
  void refuse_calls(bool refuse) { refuse_calls_ = refuse; }
  // The type of the value a call answers with (default 2: a truth value);
  // with bit 0x40 the game owns it and expects it released.
  void set_result_type(std::uint32_t type) { result_type_ = type; }

  // What happened.
  std::vector<GameMovie> movies() const;
  std::vector<MovieCall> movie_calls() const;
  // Calls by path ("root.drelk_set").
  std::vector<MovieCall> movie_calls(const std::string& path) const;
  void clear_movie_calls();
  int released_values() const { return released_values_; }
  bool locked() const { return locked_; }

 private:
  friend struct UiFakes;
  struct Memory;
  struct File;
  struct Movie;
  struct Scene;

  std::uint64_t block(std::size_t size, unsigned char fill = 0);
  bool allocated(std::uint64_t address, std::size_t size) const;
  void write_views();
  void fault(std::string text);
  void record(std::uint32_t offset, std::vector<std::uint64_t> args);
  Movie* movie_of_object(std::uint64_t movie_object);
  Movie* movie_of_root(std::uint64_t root_object);
  Scene* scene_of(std::uint64_t scene);
  bool expected_size(float& width, float& height) const;
  void shape_root_object(const Movie& movie);
  void check_key(Movie& movie);
  void check_parameters(Movie& movie, std::uint64_t parameters);
  bool check_value_frame(std::uint64_t value, const char* what);
  void check_fresh_value(std::uint64_t value);
  MovieValue decode(std::uint64_t value);
  bool movie_accepts(const MovieCall& call);

  GameModule& game_;
  std::vector<std::unique_ptr<Memory>> memory_;
  std::uint64_t root_ = 0;
  std::uint64_t scene_map_end_ = 0;
  std::uint64_t scene_context_ = 0;
  std::uint64_t loader_ = 0;
  struct View {
    std::uint64_t address;
    float width;
    float height;
    bool has_record;
  };
  std::vector<View> views_;
  std::map<std::uint32_t, std::uint64_t> scene_map_;  // id -> node
  std::vector<std::uint32_t> take_during_load_;
  std::map<std::uint64_t, std::size_t> allocations_;  // game allocations by address
  std::set<std::uint64_t> failing_sizes_;
  std::vector<std::unique_ptr<File>> files_;
  std::map<std::uint32_t, std::uint64_t> store_entries_;  // store index -> entry
  std::map<std::uint32_t, std::uint32_t> reserved_;       // store index -> name hash
  std::uint32_t next_store_index_ = 0;
  std::vector<std::unique_ptr<Movie>> movies_;
  std::map<std::uint64_t, std::unique_ptr<Scene>> scenes_;
  std::set<std::uint64_t> displays_;
  bool fail_loads_ = false;
  bool fail_store_entries_ = false;
  bool refuse_scenes_ = false;
  bool ready_on_build_ = true;
  RootObject root_object_ = RootObject::Present;
  bool refuse_calls_ = false;
  std::uint32_t result_type_ = 2;
  std::uint64_t unreleased_result_ = 0;  // a value the game owns, not yet released
  bool locked_ = false;
  int released_values_ = 0;

  Recorded<MovieCall> movie_calls_;
};

}  // namespace testbench
