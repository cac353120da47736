// The town session with the product itself: the real drelk_brantel.dll under
// wine, loaded and linked like a host does with real Win32 services, its log
// read from the real drelk.log, its bus made with the real VirtualAlloc, and
// the bench's simulated game. The one service of the host's own is the clock:
// the game's time runs as fast as frames can be made, so that the session's
// five and a half minutes of play take a moment. Run from the game's folder:
//   demo PATH-TO-DLL
#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

#include "demo/town.h"
#include "winhost/game_process.h"

namespace {

using namespace winhost;

// The host's clock, in microseconds, moved on by the session only.
std::int64_t g_now_us = 10'000'000;
std::int32_t counter(std::int64_t* out) {
  *out = g_now_us;
  return 1;
}
std::int32_t frequency(std::int64_t* out) {
  *out = 1'000'000;
  return 1;
}

void handler() {}

// The lines a log file gained since the last look, each without its time
// stamp: "[     1.234] text\r\n" gives "text".
class LogTail {
 public:
  explicit LogTail(std::wstring path) : path_(std::move(path)) {}
  ~LogTail() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  LogTail(const LogTail&) = delete;
  LogTail& operator=(const LogTail&) = delete;

  std::vector<std::string> fresh_lines() {
    if (file_ == INVALID_HANDLE_VALUE) {
      file_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file_ == INVALID_HANDLE_VALUE) return {};
    }
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file_, chunk, sizeof chunk, &got, nullptr) && got > 0) pending_.append(chunk, got);
    std::vector<std::string> lines;
    for (std::size_t end; (end = pending_.find("\r\n")) != std::string::npos; pending_.erase(0, end + 2)) {
      std::string line = pending_.substr(0, end);
      std::size_t stamp_end = line.find("] ");
      lines.push_back(line.rfind('[', 0) == 0 && stamp_end != std::string::npos ? line.substr(stamp_end + 2) : line);
    }
    return lines;
  }

 private:
  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string pending_;  // the start of a line not yet written whole
};

// The folder of this program, which the DLL takes for the game's folder.
std::wstring game_folder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

class WineHost final : public demo::Host {
 public:
  WineHost(HMODULE dll, drelk_link_table& link)
      : game_(demo::town_shape()),
        hook_(exported<void (*)()>(dll, "drelk_input_hook")),
        log_(game_folder() + L"drelk.log") {
    winhost::provide_memory_imports(game_);
    game_.link(link);
    fill_link(link, cells_, reinterpret_cast<void*>(&handler));
    link.perf_counter = cells_.add<drelk_counter_fn>(reinterpret_cast<void*>(&counter));
    link.perf_frequency = cells_.add<drelk_counter_fn>(reinterpret_cast<void*>(&frequency));
  }

  testbench::GameModule& game() override { return game_; }
  void advance_ms(std::uint64_t ms) override { g_now_us += static_cast<std::int64_t>(ms) * 1000; }
  void frame() override { hook_(); }
  std::vector<std::string> fresh_log() override { return log_.fresh_lines(); }

 private:
  testbench::GameModule game_;
  void (*hook_)();
  LogTail log_;
  Cells cells_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // lines end as the terminal's do
  if (argc != 2) {
    std::printf("usage: demo PATH-TO-DLL\n");
    return 2;
  }
  LoadLibraryW(L"user32.dll");  // as a game with a window has it
  HMODULE dll = LoadLibraryW(argv[1]);
  auto* link = dll ? exported<drelk_link_table*>(dll, "DRELK_LINK") : nullptr;
  auto unload = dll ? exported<int (*)()>(dll, "drelk_unload") : nullptr;
  if (!link || !unload || !exported<void*>(dll, "drelk_input_hook")) {
    std::printf("demo: can't load the DLL and its entry points (error %lu)\n", GetLastError());
    return 1;
  }
  int stopped = 0;
  {
    WineHost host(dll, *link);
    demo::play_town(host, "Brantel under wine (the real drelk_brantel.dll)");
    stopped = unload();
  }
  if (stopped != 0) {
    std::printf("demo: drelk_unload returned %d\n", stopped);
    return 1;
  }
  return 0;
}
