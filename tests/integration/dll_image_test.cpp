// The product DLL as a file: no imports, no entry point, exactly the exports
// of drelk/exports.txt (DRELK_DLL_EXPORTS), the LinkTable's bytes as the
// image carries them, and no zeros the loader fills in stored in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "testbench/pe_file.h"

namespace {

TEST(DllImage, HasNoImportsNoEntryAndExactlyItsExports) {
  auto dll = testbench::PeFile::load(DRELK_DLL);
  ASSERT_TRUE(dll.has_value()) << DRELK_DLL;
  EXPECT_EQ(dll->machine(), 0x8664);
  EXPECT_EQ(dll->entry_point(), 0u);
  EXPECT_EQ(dll->directory_rva(testbench::PeFile::kImportDirectory), 0u);
  EXPECT_EQ(dll->directory_size(testbench::PeFile::kImportDirectory), 0u);

  std::vector<std::string> names;
  for (const auto& e : dll->exports()) {
    EXPECT_FALSE(e.name.empty()) << "export by ordinal " << e.ordinal;
    EXPECT_NE(e.rva, 0u) << e.name;
    names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  std::istringstream listed(DRELK_DLL_EXPORTS);
  std::vector<std::string> expected{std::istream_iterator<std::string>(listed), {}};
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(names, expected);
}

TEST(DllImage, LinkTableImageHoldsMagicAndVersionOnly) {
  auto dll = testbench::PeFile::load(DRELK_DLL);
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

// The loader fills a section past its raw bytes with zeros, so the file stores
// no block of them at a section's end (the link table's 4 KiB among them).
TEST(DllImage, NoSectionEndsInABlockOfZeros) {
  auto dll = testbench::PeFile::load(DRELK_DLL);
  ASSERT_TRUE(dll.has_value());
  const std::uint32_t block = dll->file_alignment();
  ASSERT_GT(block, 0u);
  const auto sections = dll->raw_sections();
  ASSERT_FALSE(sections.empty());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::vector<std::uint8_t>& raw = sections[i];
    if (raw.empty()) continue;
    EXPECT_EQ(raw.size() % block, 0u) << "section " << i;
    ASSERT_GE(raw.size(), block) << "section " << i;
    EXPECT_LT(std::count(raw.end() - block, raw.end(), 0), static_cast<std::ptrdiff_t>(block))
        << "section " << i << " ends in " << block << " zero bytes";
  }
}

// A stack walk from inside the frame step must get through the hook: its
// frame (0x88 bytes below the return address) is described in the unwind data.
TEST(DllImage, HookHasUnwindData) {
  auto dll = testbench::PeFile::load(DRELK_DLL);
  ASSERT_TRUE(dll.has_value());
  auto hook = dll->export_rva("drelk_input_hook");
  ASSERT_TRUE(hook.has_value());
  constexpr int kExceptionDirectory = 3;
  std::uint32_t table = dll->directory_rva(kExceptionDirectory);
  std::uint32_t entries = dll->directory_size(kExceptionDirectory) / 12;
  auto u32 = [&](std::uint32_t rva) {
    std::vector<std::uint8_t> b = dll->read(rva, 4);
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
  };
  std::uint32_t unwind = 0;
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (u32(table + 12 * i) == *hook) unwind = u32(table + 12 * i + 8);
  }
  ASSERT_NE(unwind, 0u) << "no unwind entry starts at the hook";
  std::vector<std::uint8_t> info = dll->read(unwind, 8);
  EXPECT_EQ(info[0] & 7, 1);  // version 1
  EXPECT_EQ(info[2], 2);      // two code slots: a large allocation and its size
  EXPECT_EQ(info[5], 0x01);   // UWOP_ALLOC_LARGE, size in 8-byte units in the next slot
  EXPECT_EQ((info[6] | info[7] << 8) * 8, 0x88);
}

}  // namespace
