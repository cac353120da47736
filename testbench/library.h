#pragma once
// A fresh copy of the native library, loaded under a new file name, as a
// hot-reloading host does. Its entry points are called with the Windows x64
// convention, exactly as the game and the host call the DLL.
#include <string>

#include "include/drelk/host.h"
#include "testbench/non_copyable.h"
#include "testbench/simulated_host.h"

namespace testbench {

class LibraryCopy : NonCopyable {
 public:
  using QueueFn = drelk_queue_action_fn;
  using UnloadFn = drelk_unload_fn;
  using ThreadBlockFn = void*(DRELK_CALL*)();

  // Loads the library built with the tests, Brantel's (or `path`; a bench
  // built without Brantel has no default).
  explicit LibraryCopy(const std::string& path = default_path());
  ~LibraryCopy();

  static std::string default_path();

  drelk_link_table& link() { return *link_; }
  drelk_game_table*& game_table_slot() { return *game_table_; }
  // The hook's address: callers cast it to the signature of the hooked handler.
  void* input_hook() const { return input_hook_; }
  void* symbol(const char* name) const;

  // The process this copy finds its loader list in (the DLL reads it from gs:[0x60]).
  void enter_process(void* peb) const { *static_cast<void**>(symbol("drelk_native_peb")) = peb; }

  std::int32_t queue_action(std::string_view name) const { return queue_(name.data(), name.size()); }
  std::int32_t unload() const { return unload_(); }
  // One frame call of the hook with no arguments of interest.
  void frame() const;

 private:
  std::string file_;
  void* handle_ = nullptr;
  drelk_link_table* link_ = nullptr;
  drelk_game_table** game_table_ = nullptr;
  void* input_hook_ = nullptr;
  QueueFn queue_ = nullptr;
  UnloadFn unload_ = nullptr;
};

}  // namespace testbench
