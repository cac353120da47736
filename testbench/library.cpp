/*
 * Copies the library to a temporary file of its own, loads that file and resolves the main entry
 * points at once, so that a missing export shows up on construction and not in a later call. The
 * separate file gives each object its own globals: dlopen hands back the already loaded library
 * when given the same file again.
 */
#include "testbench/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace testbench {
namespace {

std::atomic<int> g_copies{0};

}  // namespace

std::string LibraryCopy::default_path() { return DRELK_LIBRARY_PATH; }

LibraryCopy::LibraryCopy(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("LibraryCopy: no library (this bench has no default: give the mod's)");
  // The process id keeps parallel test programs apart, the counter the copies within one program.
  file_ = "/tmp/drelk_brantel_copy_" + std::to_string(::getpid()) + "_" + std::to_string(g_copies++) + ".so";
  std::filesystem::copy_file(path, file_, std::filesystem::copy_options::overwrite_existing);
  // RTLD_LOCAL keeps one copy's symbols from serving another library's lookups.
  handle_ = ::dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  link_ = static_cast<drelk_link_table*>(symbol("DRELK_LINK"));
  game_table_ = static_cast<drelk_game_table**>(symbol("DRELK_GAME_TABLE"));
  input_hook_ = symbol("drelk_input_hook");
  queue_ = reinterpret_cast<QueueFn>(symbol("drelk_queue_action"));
  unload_ = reinterpret_cast<UnloadFn>(symbol("drelk_unload"));
  // The thread environment blocks are the bench host's, for every copy.
  *static_cast<ThreadBlockFn*>(symbol("drelk_native_teb")) = &Host::thread_environment_block;
}

LibraryCopy::~LibraryCopy() {
  if (handle_ != nullptr) ::dlclose(handle_);
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void* LibraryCopy::symbol(const char* name) const {
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  return address;
}

void LibraryCopy::frame() const {
  using Handler = void(DRELK_CALL*)();
  reinterpret_cast<Handler>(input_hook_)();
}

}  // namespace testbench
