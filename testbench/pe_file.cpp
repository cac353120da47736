/*
 * Parses a 64-bit PE image held as file bytes into its headers, sections and exports. The headers
 * are read first, because address lookups need the section table and the export directory's place.
 * A failed header check yields no object, while a missing export directory just leaves the export
 * list empty. Header fields are read at file offsets, export data through image addresses.
 */
#include "testbench/pe_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testbench {
namespace {

// Copies a field out, since its offset need not be aligned for T. Past the end it returns false
// and leaves out unchanged, so callers that ignore the result keep their initial zero.
template <class T>
bool read_at(const std::vector<std::uint8_t>& bytes, std::size_t offset, T& out) {
  if (offset + sizeof(T) > bytes.size()) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

}  // namespace

std::optional<PeFile> PeFile::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return parse(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

std::optional<PeFile> PeFile::parse(std::vector<std::uint8_t> bytes) {
  PeFile file;
  file.bytes_ = std::move(bytes);
  if (!file.read_headers()) return std::nullopt;
  file.read_exports();
  return file;
}

bool PeFile::read_headers() {
  std::uint16_t mz = 0;
  std::uint32_t pe_offset = 0, signature = 0;
  if (!read_at(bytes_, 0, mz) || mz != 0x5A4D || !read_at(bytes_, 0x3C, pe_offset)) return false;
  if (!read_at(bytes_, pe_offset, signature) || signature != 0x00004550) return false;
  std::uint16_t section_count = 0, optional_size = 0, magic = 0;
  // The file header follows the 4-byte signature and is 20 bytes long: with pe_offset 0x80 it
  // starts at 0x84 and the optional header at 0x98.
  std::size_t coff = pe_offset + 4;
  // These reads need no check: a file that ends among them also fails the magic check further on.
  read_at(bytes_, coff, machine_);
  read_at(bytes_, coff + 2, section_count);
  read_at(bytes_, coff + 16, optional_size);
  std::size_t optional = coff + 20;
  if (!read_at(bytes_, optional, magic) || magic != 0x20B) return false;
  read_at(bytes_, optional + 16, entry_point_);
  read_at(bytes_, optional + 36, file_alignment_);
  std::uint32_t directory_count = 0;
  read_at(bytes_, optional + 108, directory_count);
  // The cap of 16, the format's usual number of directories, bounds the loop when the count is
  // damaged.
  for (std::uint32_t i = 0; i < directory_count && i < 16; ++i) {
    Directory d{};
    read_at(bytes_, optional + 112 + 8 * i, d.rva);
    read_at(bytes_, optional + 116 + 8 * i, d.size);
    directories_.push_back(d);
  }
  // The section table's place comes from the stated header size, not from the number of
  // directories.
  std::size_t table = optional + optional_size;
  for (std::uint16_t i = 0; i < section_count; ++i) {
    Section s{};
    std::size_t header = table + 40 * i;
    if (!read_at(bytes_, header + 8, s.virtual_size)) return false;
    read_at(bytes_, header + 12, s.rva);
    read_at(bytes_, header + 16, s.raw_size);
    read_at(bytes_, header + 20, s.raw_offset);
    sections_.push_back(s);
  }
  return true;
}

std::vector<std::vector<std::uint8_t>> PeFile::raw_sections() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const Section& s : sections_) {
    // Both ends are clamped to the file: in a file of 0x1000 bytes, offset 0xE00 with size 0x400
    // gives 0x200 bytes, and an offset past the end gives an empty section.
    const std::size_t begin = std::min<std::size_t>(s.raw_offset, bytes_.size());
    const std::size_t end = std::min<std::size_t>(begin + s.raw_size, bytes_.size());
    out.emplace_back(bytes_.begin() + begin, bytes_.begin() + end);
  }
  return out;
}

std::vector<std::uint8_t> PeFile::read(std::uint32_t rva, std::uint32_t size) const {
  std::vector<std::uint8_t> out(size, 0);
  for (std::uint32_t i = 0; i < size; ++i) {
    std::uint32_t at = rva + i;
    for (const Section& s : sections_) {
      // The first section that covers the address decides. With rva 0x2000, virtual size 0x1000
      // and raw size 0x200, address 0x2100 comes from the file and 0x2300 stays zero. An address
      // in no section, such as one in the headers, reads as zero too.
      if (at >= s.rva && at < s.rva + std::max(s.virtual_size, s.raw_size)) {
        std::uint32_t inside = at - s.rva;
        if (inside < s.raw_size && s.raw_offset + inside < bytes_.size()) out[i] = bytes_[s.raw_offset + inside];
        break;
      }
    }
  }
  return out;
}

std::uint32_t PeFile::u32(std::uint32_t rva) const {
  std::vector<std::uint8_t> raw = read(rva, 4);
  std::uint32_t value = 0;
  std::memcpy(&value, raw.data(), 4);
  return value;
}

void PeFile::read_exports() {
  std::uint32_t directory = directory_rva(kExportDirectory);
  if (directory == 0) return;
  std::uint32_t base = u32(directory + 16);
  std::uint32_t function_count = u32(directory + 20);
  std::uint32_t name_count = u32(directory + 24);
  std::uint32_t functions = u32(directory + 28);
  std::uint32_t names = u32(directory + 32);
  std::uint32_t ordinals = u32(directory + 36);
  std::vector<std::string> name_of(function_count);
  for (std::uint32_t i = 0; i < name_count; ++i) {
    std::uint32_t name_rva = u32(names + 4 * i);
    // Entry i of the ordinal list belongs to name i and holds an index into the function list,
    // without the ordinal base. An index past that list is ignored.
    std::vector<std::uint8_t> raw = read(ordinals + 2 * i, 2);
    std::uint16_t index = static_cast<std::uint16_t>(raw[0] | raw[1] << 8);
    if (index < function_count) name_of[index] = text(name_rva);
  }
  std::uint32_t directory_end = directory + directory_size(kExportDirectory);
  for (std::uint32_t i = 0; i < function_count; ++i) {
    std::uint32_t rva = u32(functions + 4 * i);
    if (rva == 0 && name_of[i].empty()) continue;  // an unused ordinal
    // An address inside the export directory leads to a text naming another library's export, not
    // to code.
    std::string forwarder = rva >= directory && rva < directory_end ? text(rva) : std::string();
    exports_.push_back({name_of[i], base + i, rva, forwarder});
  }
}

std::string PeFile::text(std::uint32_t rva) const {
  std::string out;
  for (std::uint32_t at = rva;; ++at) {
    std::uint8_t c = read(at, 1)[0];
    // Addresses outside the sections read as zero and so end the text; the length limit stops a
    // text that has no NUL.
    if (c == 0 || out.size() > 1024) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// For a forwarder, the result is the address of its text.
std::optional<std::uint32_t> PeFile::export_rva(const std::string& name) const {
  for (const PeExport& e : exports_) {
    if (e.name == name) return e.rva;
  }
  return std::nullopt;
}

}  // namespace testbench
