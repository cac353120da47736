// Runs the packer on the compiler's output and on damaged copies of it: the
// good input must give exactly the embedded bytes, every damaged one must be
// refused with a message that names the fault, and without writing anything.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "movie/menu_movie.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

const fs::path kMovieBuild = MOVIE_BUILD_DIR;

// A file that can't be opened gives an empty vector, not an error, so callers must notice that
// themselves.
Bytes read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // packer starts.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct PackRun {
  // The raw value from `pclose`, not a plain exit code, so it is only compared with 0. It stays -1
  // when the packer couldn't be started.
  int status;
  std::string output;
};

// Packs `input` into a fresh folder and reports the exit status and messages.
PackRun pack(const Bytes& input, const fs::path& dir) {
  // Clears what an earlier run left behind; an old menu.gfx would otherwise look like output of
  // this run.
  fs::remove_all(dir);
  fs::create_directories(dir);
  write(dir / "menu.swf", input);
  const std::string command = (kMovieBuild / "pack").string() + " " + (dir / "menu.swf").string() + " " +
                              (dir / "menu.gfx").string() + " " + (dir / "menu_movie.cpp").string() + " 2>&1";
  PackRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // Comes after the pipe is read to its end, and waits for the packer to finish, so its files can
  // be checked afterwards.
  run.status = pclose(pipe);
  return run;
}

size_t find(const Bytes& bytes, const std::string& text, size_t from = 0) {
  // `from` skips earlier copies of the text. Without a match the failure is recorded and the size
  // of the input returned.
  auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), text.begin(), text.end());
  EXPECT_NE(at, bytes.end()) << "no \"" << text << "\" in the input";
  return static_cast<size_t>(at - bytes.begin());
}

// Offsets of the tags' headers, in file order.
std::vector<size_t> tag_starts(const Bytes& swf) {
  // The top five bits of byte 8 give the field width; 17 gives (5 + 68 + 7) / 8 = 10 bytes. The
  // first tag then starts at 8 + 10 + 4 = 22, behind the frame rate and frame count.
  const size_t rect_bytes = (5 + 4 * (swf[8] >> 3) + 7) / 8;
  std::vector<size_t> starts;
  for (size_t at = 8 + rect_bytes + 4; at + 2 <= swf.size();) {
    starts.push_back(at);
    const unsigned head = swf[at] | swf[at + 1] << 8;
    size_t length = head & 0x3F, header = 2;
    if (length == 0x3F) {
      length = swf[at + 2] | swf[at + 3] << 8 | swf[at + 4] << 16 | static_cast<size_t>(swf[at + 5]) << 24;
      header = 6;
    }
    at += header + length;
  }
  return starts;
}

// Writes the size into bytes 4 to 7, lowest first. Without this, an input with a tag cut out would
// also have a wrong stated length, and the tag count might not be the fault reported.
void restate_length(Bytes& swf) {
  for (int i = 0; i < 4; ++i) swf[4 + i] = static_cast<unsigned char>(swf.size() >> (8 * i));
}

struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
  const char* message;  // part of what the packer must say
};

// Offsets count from a text or tag that is easy to find. The zero in "DejaVu Sans\0" keeps the
// bold font's name from matching, and the four bytes before "boot_639d" are the DoABC flags,
// lowest byte first.
const Damage kDamages[] = {
    {"Compressed", [](Bytes& s) { s[0] = 'C'; }, "compressed"},
    {"Version9", [](Bytes& s) { s[3] = 9; }, "version is 9, expected 10"},
    {"Truncated", [](Bytes& s) { s.resize(s.size() - 10); }, "ends early"},
    {"LengthWrong", [](Bytes& s) { s[4] ^= 1; }, "stated length"},
    {"TwoFrames", [](Bytes& s) { s[8 + (5 + 4 * (s[8] >> 3) + 7) / 8 + 2] = 2; }, "frame count is 2, expected 1"},
    {"NoBackgroundTag",
     [](Bytes& s) {
       const size_t at = tag_starts(s)[1];  // SetBackgroundColor: a short tag of 3 bytes
       // Five bytes are the two of the header and the three of the body.
       s.erase(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + 5));
       restate_length(s);
     },
     "expected 10 tags, found 9"},
    {"FontRenamed", [](Bytes& s) { s[find(s, std::string("DejaVu Sans\0", 12)) + 10] = 'z'; }, "DejaVu Sanz"},
    {"EagerAbc", [](Bytes& s) { s[find(s, "boot_639d", tag_starts(s)[6]) - 4] = 0; }, "DoABC flags is 0, expected 1"},
    {"SymbolRenamed", [](Bytes& s) { s[find(s, "MenuFontBold", tag_starts(s)[7]) + 4] = 'X'; },
     "SymbolClass name is MenuXontBold"},
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class DamagedInput : public testing::TestWithParam<Damage> {};

TEST_P(DamagedInput, IsRefusedAndNothingIsWritten) {
  Bytes swf = read(kMovieBuild / "menu.swf");
  // The damages write to fixed offsets, so a missing or tiny input must stop the test here.
  ASSERT_GT(swf.size(), 1000u);
  GetParam().apply(swf);
  // A folder for each damage keeps cases that run at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("drelk-pack-test-" + std::string(GetParam().name));
  const PackRun run = pack(swf, dir);
  EXPECT_NE(run.status, 0);
  // A crash or a packer that won't start also gives a nonzero status; this text shows that the
  // packer itself refused.
  EXPECT_NE(run.output.find("pack: refused: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir / "menu.gfx"));
  EXPECT_FALSE(fs::exists(dir / "menu_movie.cpp"));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Pack, DamagedInput, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(Pack, CompilerOutputGivesTheEmbeddedBytes) {
  const fs::path dir = fs::temp_directory_path() / "drelk-pack-test-good";
  const PackRun run = pack(read(kMovieBuild / "menu.swf"), dir);
  ASSERT_EQ(run.status, 0) << run.output;
  const Bytes packed = read(dir / "menu.gfx");
  // Compares with the bytes linked into this test, so a menu.swf that has changed without new
  // embedded bytes fails here.
  EXPECT_EQ(packed, Bytes(drelk::movie::menu_bytes, drelk::movie::menu_bytes + drelk::movie::menu_length));
  fs::remove_all(dir);
}

}  // namespace
