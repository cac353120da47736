#pragma once
// A reader of 64-bit PE images as files, written apart from the library's own
// export lookup so that each checks the other.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testbench {

struct PeExport {
  std::string name;  // empty for an export by ordinal only
  std::uint32_t ordinal = 0;
  std::uint32_t rva = 0;
  std::string forwarder;  // the text, when the address lies inside the export directory
};

class PeFile {
 public:
  static std::optional<PeFile> load(const std::string& path);
  static std::optional<PeFile> parse(std::vector<std::uint8_t> bytes);

  std::uint32_t entry_point() const { return entry_point_; }
  std::uint16_t machine() const { return machine_; }
  std::uint32_t directory_rva(int index) const {
    return index < int(directories_.size()) ? directories_[index].rva : 0;
  }
  std::uint32_t directory_size(int index) const {
    return index < int(directories_.size()) ? directories_[index].size : 0;
  }
  const std::vector<PeExport>& exports() const { return exports_; }
  std::optional<std::uint32_t> export_rva(const std::string& name) const;
  // Image bytes at an address as loaded: bytes past a section's raw data read as zero.
  std::vector<std::uint8_t> read(std::uint32_t rva, std::uint32_t size) const;
  std::uint32_t file_alignment() const { return file_alignment_; }
  // Each section's bytes as the file stores them, in the section table's order.
  std::vector<std::vector<std::uint8_t>> raw_sections() const;

  static constexpr int kExportDirectory = 0;
  static constexpr int kImportDirectory = 1;

 private:
  struct Section {
    std::uint32_t rva, virtual_size, raw_offset, raw_size;
  };
  struct Directory {
    std::uint32_t rva, size;
  };
  bool read_headers();
  void read_exports();
  std::uint32_t u32(std::uint32_t rva) const;
  std::string text(std::uint32_t rva) const;

  std::vector<std::uint8_t> bytes_;
  std::uint16_t machine_ = 0;
  std::uint32_t entry_point_ = 0;
  std::uint32_t file_alignment_ = 0;
  std::vector<Section> sections_;
  std::vector<Directory> directories_;
  std::vector<PeExport> exports_;
};

}  // namespace testbench
