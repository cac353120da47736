/*
 * Checks how paths are derived from the executable's path and how files are read through them.
 * Each test first sets up the simulated host, with an executable path, files or a fault, and then
 * calls the path and reading functions. A read gives an optional text: no value when the file
 * cannot be opened, an empty one when there was nothing to read.
 */
#include "drelk-rt/files.h"

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Files : public Linked {};

std::u16string wide(const WideString& s) { return std::u16string(s.data(), s.size()); }

TEST_F(Files, GameFolderIsTheExecutablesFolder) {
  struct Case {
    std::u16string exe, folder;
  };
  // The folder ends after the last separator of either kind. A path of 519 characters still works,
  // while from 520 on the result is empty instead of a folder cut from an incomplete path.
  const Case cases[] = {
      {u"C:\\Games\\Brantel\\Game.exe", u"C:\\Games\\Brantel\\"},
      {u"C:/Games/Brantel/Game.exe", u"C:/Games/Brantel/"},
      {u"C:\\Games/mixed\\x/Game.exe", u"C:\\Games/mixed\\x/"},
      {u"Game.exe", u""},
      {u"", u""},
      {u"C:\\" + std::u16string(519 - 3, u'a'), u"C:\\"},
      {u"C:\\" + std::u16string(520 - 3, u'a'), u""},
      {u"C:\\" + std::u16string(600, u'a'), u""},
  };
  for (const Case& c : cases) {
    host.set_exe_path(c.exe);
    EXPECT_EQ(wide(game_folder()), c.folder) << c.exe.size();
  }
}

TEST_F(Files, PathsAreUtf16WithSurrogatePairsAndOneNul) {
  host.set_exe_path(u"C:/Games/Game.exe");
  // The size of a path counts its closing NUL, unlike that of game_folder.
  EXPECT_EQ(wide(game_path("drelk.toml")), std::u16string(u"C:/Games/drelk.toml") + u'\0');
  EXPECT_EQ(wide(mod_path("m\xC3\xA4\xF0\x9F\x98\x80", "settings.toml")),
            std::u16string(u"C:/Games/mods\\m\u00E4\xD83D\xDE00\\settings.toml") + u'\0');
}

TEST_F(Files, ReadsUpToTheLimit) {
  std::string big(65537, 'x');
  // The one byte past the limit differs from the rest, so a wrong cut would show in the
  // comparison.
  big.back() = 'y';
  host.write_game_file("whole.toml", big.substr(0, 65536));
  host.write_game_file("longer.toml", big);
  host.write_game_file("empty.toml", "");
  auto whole = read_file_limited(game_path("whole.toml"), 65536);
  auto longer = read_file_limited(game_path("longer.toml"), 65536);
  auto empty = read_file_limited(game_path("empty.toml"), 65536);
  auto missing = read_file_limited(game_path("missing.toml"), 65536);
  ASSERT_TRUE(whole && longer && empty);
  EXPECT_EQ(whole->size(), 65536u);
  EXPECT_EQ(longer->size(), 65536u);
  EXPECT_EQ(longer->view(), StringView(big.data(), 65536));
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(missing.has_value());
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(Files, ModFilesLiveBelowMods) {
  host.write_game_file("mods/drelk_brantel/settings.toml", "[keys]\nmenu = F7\n");
  auto read = read_mod_file("drelk_brantel", "settings.toml");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->view(), StringView("[keys]\nmenu = F7\n"));
}

TEST_F(Files, FileHeldWithoutSharingReadsAsNotFound) {
  host.write_game_file("drelk.toml", "a = 1\n");
  host.hold_without_sharing("drelk.toml");
  EXPECT_FALSE(read_file_limited(game_path("drelk.toml"), 100).has_value());
  host.release_held_files();
  // The same read now succeeds, so it was the hold that made it fail.
  EXPECT_TRUE(read_file_limited(game_path("drelk.toml"), 100).has_value());
}

TEST_F(Files, FailedReadEndsTheDataWhereItFailed) {
  host.write_game_file("a.toml", std::string(3000, 'a'));
  // The file opens but its first read fails, which gives the caller an empty text, not a missing
  // file. The handle must be closed on this path as well.
  host.fail_reads(1);
  auto first_read_fails = read_file_limited(game_path("a.toml"), 65536);
  ASSERT_TRUE(first_read_fails);
  EXPECT_TRUE(first_read_fails->empty());
  EXPECT_EQ(host.open_handles(), 0);
}

}  // namespace
