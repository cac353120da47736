// The product DLL as a file: no imports, no entry point, exactly its twelve
// exports, and the LinkTable's bytes as the image carries them.
#include <gtest/gtest.h>

#include <algorithm>

#include "pe_file.h"

namespace {

TEST(DllImage, HasNoImportsNoEntryAndExactlyItsExports) {
  auto dll = bench::PeFile::load(DRELK_DLL);
  ASSERT_TRUE(dll.has_value()) << DRELK_DLL;
  EXPECT_EQ(dll->machine(), 0x8664);
  EXPECT_EQ(dll->entry_point(), 0u);
  EXPECT_EQ(dll->directory_rva(bench::PeFile::kImportDirectory), 0u);
  EXPECT_EQ(dll->directory_size(bench::PeFile::kImportDirectory), 0u);

  std::vector<std::string> names;
  for (const auto& e : dll->exports()) {
    EXPECT_FALSE(e.name.empty()) << "export by ordinal " << e.ordinal;
    EXPECT_NE(e.rva, 0u) << e.name;
    names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DRELK_GAME_TABLE", "DRELK_LINK", "__CxxFrameHandler3", "_fltused", "bcmp",
                                             "drelk_input_hook", "drelk_queue_action", "drelk_unload", "memcmp",
                                             "memcpy", "memmove", "memset"}));
}

TEST(DllImage, LinkTableImageHoldsMagicAndVersionOnly) {
  auto dll = bench::PeFile::load(DRELK_DLL);
  ASSERT_TRUE(dll.has_value());
  auto rva = dll->export_rva("DRELK_LINK");
  ASSERT_TRUE(rva.has_value());
  std::vector<std::uint8_t> bytes = dll->read(*rva, 4328);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "DRLKLNK1");
  EXPECT_EQ(bytes[8] | bytes[9] << 8 | bytes[10] << 16 | bytes[11] << 24, 2);
  EXPECT_EQ(std::count(bytes.begin() + 12, bytes.end(), 0), 4328 - 12);

  auto slot = dll->export_rva("DRELK_GAME_TABLE");
  ASSERT_TRUE(slot.has_value());
  std::vector<std::uint8_t> pointer = dll->read(*slot, 8);
  EXPECT_EQ(std::count(pointer.begin(), pointer.end(), 0), 8);
}

}  // namespace
