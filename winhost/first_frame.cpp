// Measures what junk settings cost the game's first frame: the first hook
// call, in which start-up reads the settings and writes its log, of a fresh
// copy of the real DLL with real files in a temporary game folder. Each
// source at its size limit of garbage is timed beside start-up with empty
// sources, and then each of the shapes of testbench/settings_shapes.h that
// cost start-up the most, in "settings.toml" at its 16 MiB limit and in
// "drelk.toml" at its 64 KiB one. A benchmark, not a test:
//   first_frame PATH-TO-DLL [RUNS [CASE]]
// RUNS (default 5) first frames of each kind per case, empty and junk in
// turns so that both see the same machine; CASE keeps only the cases whose
// name contains it.
#include <algorithm>
#include <string>
#include <vector>

#include "testbench/settings_shapes.h"
#include "testbench/simulated_game.h"
#include "winhost/services.h"

namespace {

using namespace winhost;

constexpr size_t kHostTextSize = DRELK_CONFIG_TEXT_SIZE;
constexpr size_t kFrameworkFileLimit = 0x10000;
constexpr size_t kSettingsFileLimit = 0x1000000;

// The executable the DLL is told about, so that its game folder is ours.
std::wstring g_game_exe;

DWORD WINAPI game_exe_path(HMODULE, wchar_t* buffer, DWORD capacity) {
  DWORD length = static_cast<DWORD>(g_game_exe.size());
  if (length >= capacity) return capacity;
  std::wmemcpy(buffer, g_game_exe.c_str(), length + 1);
  return length;
}

void handler() {}

struct Sources {
  std::string host_text;  // into the LinkTable's field, NUL-padded
  std::string framework_file;
  std::string settings_file;
};

struct Case {
  std::string source;
  std::string garbage;
  Sources sources;
};

// Lines of one letter: each one an error of the parser.
std::string bad_lines(size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += "x\n";
  text.resize(size);
  return text;
}

// Bytes from a fixed seed; `lowest` and `highest` bound every byte.
std::string random_bytes(size_t size, unsigned lowest, unsigned highest) {
  std::string bytes(size, '\0');
  unsigned long long state = 0x9E3779B97F4A7C15ull;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(lowest + state % (highest - lowest + 1));
  }
  return bytes;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"host text", "bad lines \"x\"", {bad_lines(kHostTextSize), "", ""}});
  // Random bytes in the host's field are rarely UTF-8 and then count as empty;
  // 7-bit ones are parsed.
  all.push_back({"host text", "random ASCII", {random_bytes(kHostTextSize, 1, 127), "", ""}});
  all.push_back({"drelk.toml", "bad lines \"x\"", {"", bad_lines(kFrameworkFileLimit), ""}});
  all.push_back({"drelk.toml", "random bytes", {"", random_bytes(kFrameworkFileLimit, 0, 255), ""}});
  all.push_back({"settings.toml", "bad lines \"x\"", {"", "", bad_lines(kSettingsFileLimit)}});
  all.push_back({"settings.toml", "random bytes", {"", "", random_bytes(kSettingsFileLimit, 0, 255)}});
  return all;
}

// Each shape in "settings.toml" at its limit, then each in "drelk.toml" at its own.
std::vector<Case> shape_cases() {
  std::vector<Case> all;
  for (bool settings_file : {true, false}) {
    for (int shape = 0; shape < static_cast<int>(testbench::SettingsShape::Count); ++shape) {
      auto kind = static_cast<testbench::SettingsShape>(shape);
      std::string text = testbench::settings_shape(kind, settings_file ? kSettingsFileLimit : kFrameworkFileLimit);
      all.push_back({settings_file ? "settings.toml" : "drelk.toml", testbench::settings_shape_name(kind),
                     settings_file ? Sources{"", "", text} : Sources{"", text, ""}});
    }
  }
  return all;
}

void fail(const char* what) {
  std::printf("first_frame: %s (error %lu)\n", what, GetLastError());
  ExitProcess(1);
}

// Written through to the disk, so that the log's flushes in the timed call
// don't write the bench's own files as well.
void write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("can't create a file");
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  FlushFileBuffers(file);
  CloseHandle(file);
}

// A temporary game folder with the two settings files.
class GameFolder {
 public:
  GameFolder(const std::wstring& name, const Sources& sources) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"drelk_first_frame_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
    CreateDirectoryW((folder_ + L"mods").c_str(), nullptr);
    CreateDirectoryW((folder_ + L"mods\\drelk_brantel").c_str(), nullptr);
    write_file(path(L"drelk.toml"), sources.framework_file);
    write_file(path(L"mods\\drelk_brantel\\settings.toml"), sources.settings_file);
  }
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;
  ~GameFolder() {
    for (const std::wstring& file : written_) DeleteFileW((folder_ + file).c_str());
    RemoveDirectoryW((folder_ + L"mods\\drelk_brantel").c_str());
    RemoveDirectoryW((folder_ + L"mods").c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  std::wstring path(const std::wstring& relative) {
    if (std::find(written_.begin(), written_.end(), relative) == written_.end()) written_.push_back(relative);
    return folder_ + relative;
  }

  std::wstring exe() const { return folder_ + L"game.exe"; }

 private:
  std::wstring folder_;
  std::vector<std::wstring> written_;
};

struct FirstFrame {
  double ms = 0;
  size_t log_lines = 0;
};

// Loads a fresh copy of the DLL in `folder`, links it with `host_text` and
// times its first hook call.
FirstFrame first_frame(const std::string& dll, GameFolder& folder, const std::string& host_text,
                       testbench::GameModule& game) {
  static int copies = 0;
  std::wstring copy = folder.path(L"drelk_brantel_" + std::to_wstring(copies++) + L".dll");
  write_file(copy, dll);
  HMODULE module = LoadLibraryW(copy.c_str());
  auto* link = module ? exported<drelk_link_table*>(module, "DRELK_LINK") : nullptr;
  auto hook = module ? exported<void (*)()>(module, "drelk_input_hook") : nullptr;
  auto unload = module ? exported<int (*)()>(module, "drelk_unload") : nullptr;
  if (!link || !hook || !unload) fail("can't load the DLL");
  g_game_exe = folder.exe();
  Cells cells;
  game.link(*link);
  fill_link(*link, cells, reinterpret_cast<void*>(&handler));
  link->module_file_name = cells.add<drelk_module_file_name_fn>(reinterpret_cast<void*>(&game_exe_path));
  std::memset(link->config_text, 0, sizeof link->config_text);
  std::memcpy(link->config_text, host_text.data(), std::min(host_text.size(), sizeof link->config_text));

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  hook();
  QueryPerformanceCounter(&end);
  unload();
  FreeLibrary(module);
  DeleteFileW(copy.c_str());

  FirstFrame result;
  result.ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1e3 / static_cast<double>(frequency.QuadPart);
  std::string log = read_file(folder.path(L"drelk.log").c_str());
  result.log_lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  return result;
}

// First frames of one kind of sources: the median and the best, and the log of the last.
struct Frames {
  std::vector<double> ms;
  size_t log_lines = 0;

  void add(const FirstFrame& frame) {
    ms.push_back(frame.ms);
    log_lines = frame.log_lines;
  }
  double median() {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  }
  double best() { return *std::min_element(ms.begin(), ms.end()); }
};

// `text` as one word for the parseable result lines: spaces become dashes, quotes go.
std::string slug(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  std::replace(text.begin(), text.end(), ' ', '-');
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 4) {
    std::printf("usage: first_frame PATH-TO-DLL [RUNS [CASE]]\n");
    return 2;
  }
  std::string dll = read_file(argv[1]);
  if (dll.empty()) fail("can't read the DLL");
  int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  std::wstring only = argc > 3 ? argv[3] : L"";

  GameFolder empty_folder(L"empty", {});
  testbench::GameModule game;
  std::printf(
      "first frame with one settings source at its size limit of garbage beside one with empty sources,\n"
      "%d runs of each taken in turns, under wine (ms):\n",
      runs);
  std::printf("%-14s %-19s %14s %14s %10s %12s %12s %10s %16s\n", "source", "garbage", "empty median", "junk median",
              "more", "empty best", "junk best", "more", "log lines");
  std::fflush(stdout);
  // The first frames of each case beside those of empty sources, each line
  // of the table and the result line that names the case by `kind` and `what`.
  auto measure = [&](const Case& c, const char* result, const char* kind) {
    std::string name = c.source + " " + c.garbage;
    if (!only.empty() && name.find(std::string(only.begin(), only.end())) == std::string::npos) return;
    GameFolder junk_folder(L"junk", c.sources);
    Frames empty, junk;
    for (int run = 0; run < runs; ++run) {
      empty.add(first_frame(dll, empty_folder, "", game));
      junk.add(first_frame(dll, junk_folder, c.sources.host_text, game));
    }
    std::printf("%-14s %-19s %14.1f %14.1f %+10.1f %12.1f %12.1f %+10.1f %7zu -> %6zu\n", c.source.c_str(),
                c.garbage.c_str(), empty.median(), junk.median(), junk.median() - empty.median(), empty.best(),
                junk.best(), junk.best() - empty.best(), empty.log_lines, junk.log_lines);
    std::printf("result: %s source=%s %s=%s empty_ms=%.3f junk_ms=%.3f\n", result, slug(c.source).c_str(), kind,
                slug(c.garbage).c_str(), empty.median(), junk.median());
    std::fflush(stdout);
  };
  for (const Case& c : cases()) measure(c, "first_frame", "garbage");
  std::printf("\nthe same for the shapes that cost start-up the most:\n");
  for (const Case& c : shape_cases()) measure(c, "first_frame_shape", "shape");
  return 0;
}
