/*
 * Builds a small 64-bit DLL image in memory, with a section of code stubs and a section of export
 * data, and can damage a chosen part of it for tests of an export lookup. The constructor works
 * out the layout, fills a zeroed buffer with headers, lists and texts, and then copies the result
 * into memory that the object owns. File offsets equal image addresses, so the same bytes serve as
 * a file and as a loaded image. Moving an image hands that memory over, and the last owner
 * releases it.
 */
#include "testbench/pe_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace testbench {
namespace {

constexpr std::uint32_t kPage = 0x1000;
constexpr std::uint32_t kNewHeader = 0x80;
// The 4-byte signature and the 20-byte file header come first.
constexpr std::uint32_t kOptionalHeader = kNewHeader + 24;
// 112 bytes of fixed fields and 16 directories of 8 bytes.
constexpr std::uint32_t kOptionalHeaderSize = 240;
constexpr std::uint32_t kSectionTable = kOptionalHeader + kOptionalHeaderSize;
constexpr std::uint32_t kCodeStart = kPage;
// Room for the longest stub, which takes 12 bytes.
constexpr std::uint32_t kStubSize = 16;

// Gives the next multiple of unit: 0x1001 becomes 0x2000 for a page, while 0x1000 and 0 stay as
// they are.
std::uint32_t round_up(std::uint32_t value, std::uint32_t unit) { return (value + unit - 1) / unit * unit; }

// Writes fields in the machine's own byte order, which matches the format on a little-endian
// machine. A write past the buffer throws, because it means that the computed layout is wrong; the
// faults change the values written, not the places.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  void u16(std::uint32_t at, std::uint16_t v) { put(at, &v, 2); }
  void u32(std::uint32_t at, std::uint32_t v) { put(at, &v, 4); }
  void u64(std::uint32_t at, std::uint64_t v) { put(at, &v, 8); }
  void text(std::uint32_t at, const std::string& s) { put(at, s.data(), s.size()); }

 private:
  void put(std::uint32_t at, const void* data, std::size_t size) {
    if (at + size > bytes_.size()) throw std::logic_error("pe_image: write past the image");
    std::memcpy(bytes_.data() + at, data, size);
  }
  std::vector<std::uint8_t>& bytes_;
};

void section(Writer& w, int index, const char* name, std::uint32_t rva, std::uint32_t size, std::uint32_t flags) {
  std::uint32_t at = kSectionTable + 40 * index;
  // The name field has 8 bytes; a shorter name is padded by the zeros already in the buffer.
  w.text(at, name);
  w.u32(at + 8, size);  // virtual size
  w.u32(at + 12, rva);
  w.u32(at + 16, round_up(size, kPage));  // raw size: file layout is memory layout
  w.u32(at + 20, rva);                    // raw offset
  w.u32(at + 36, flags);
}

// The image, then one page that can't be read.
std::uint8_t* place(const std::vector<std::uint8_t>& bytes) {
#if defined(__linux__)
  // The extra page makes a read past the image stop the program at once. The image must fill whole
  // pages, since mprotect needs a page-aligned start for that last page.
  void* memory = mmap(nullptr, bytes.size() + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("pe_image: mmap failed");
  std::memcpy(memory, bytes.data(), bytes.size());
  // The copy has to be finished by now: from here on the image can be read and run, but not
  // written.
  mprotect(memory, bytes.size(), PROT_READ | PROT_EXEC);
  mprotect(static_cast<std::uint8_t*>(memory) + bytes.size(), kPage, PROT_NONE);
  return static_cast<std::uint8_t*>(memory);
#else
  // Readable only: the code of such an image is not meant to run here.
  auto* memory = new std::uint8_t[bytes.size()];
  std::memcpy(memory, bytes.data(), bytes.size());
  return memory;
#endif
}

void release(std::uint8_t* memory, std::size_t size) {
  if (memory == nullptr) return;
#if defined(__linux__)
  // The length must include the extra page that place added.
  munmap(memory, size + kPage);
#else
  (void)size;
  delete[] memory;
#endif
}

}  // namespace

ImageExport code_export(std::string name, const void* target) {
  ImageExport e;
  e.name = std::move(name);
  e.target = target;
  return e;
}

ImageExport forwarder_export(std::string name, std::string text) {
  ImageExport e;
  e.name = std::move(name);
  e.forwarder = std::move(text);
  return e;
}

ImageExport ordinal_export() { return ImageExport{}; }

PeImage::PeImage(const ImageDescription& description) {
  const std::vector<ImageExport>& exports = description.exports;
  const std::uint32_t functions = static_cast<std::uint32_t>(exports.size());
  std::uint32_t named = 0;
  for (const ImageExport& e : exports) named += e.name.empty() ? 0 : 1;

  // At least one stub's room is kept, so the code section is never empty. 256 exports fill one
  // page exactly; 257 take two.
  const std::uint32_t code_size = round_up(std::max<std::uint32_t>(functions, 1) * kStubSize, kPage);
  const std::uint32_t directory = kCodeStart + code_size;
  // The lists follow the 40-byte directory: 4 bytes per function, 4 per name, 2 per ordinal entry.
  // For 3 functions, 2 of them named, and a directory at 0x2000, they start at 0x2028, 0x2034 and
  // 0x203C, and the strings at 0x2040.
  const std::uint32_t function_list = directory + 40;
  const std::uint32_t name_list = function_list + 4 * functions;
  const std::uint32_t ordinal_list = name_list + 4 * named;
  std::uint32_t strings = round_up(ordinal_list + 2 * named, 4);
  // This sum must cover the texts written further down, with a NUL after each; a text added there
  // needs its room here.
  std::uint32_t strings_end = strings + static_cast<std::uint32_t>(description.name.size()) + 1;
  for (const ImageExport& e : exports)
    strings_end += static_cast<std::uint32_t>(e.name.size() + 1 + (e.forwarder.empty() ? 0 : e.forwarder.size() + 1));
  const std::uint32_t directory_size = strings_end - directory;
  const ImageFault fault = description.fault;
  const bool text_at_the_end = fault == ImageFault::LastNameEndsTheImage || fault == ImageFault::LastNameRunsOut ||
                               fault == ImageFault::LastForwarderEndsTheImage ||
                               fault == ImageFault::LastForwarderRunsOut;
  // The additional page gives a text that is moved to the end empty space to land in.
  const std::uint32_t image_size = round_up(strings_end, kPage) + (text_at_the_end ? kPage : 0);

  std::vector<std::uint8_t> bytes(image_size, 0);
  Writer w(bytes);

  // DOS header, signature, file header.
  w.u16(0, fault == ImageFault::DosSignature ? 0x4D5A : 0x5A4D);
  w.u32(0x3C, fault == ImageFault::NewHeaderOutside ? image_size : kNewHeader);
  w.u32(kNewHeader, fault == ImageFault::PeSignature ? 0x01004550 : 0x00004550);
  w.u16(kNewHeader + 4, 0x8664);  // machine
  w.u16(kNewHeader + 6, 2);       // sections
  w.u16(kNewHeader + 20, kOptionalHeaderSize);
  w.u16(kNewHeader + 22, 0x2022);  // executable, large-address aware, DLL

  // Optional header.
  const std::uint32_t o = kOptionalHeader;
  w.u16(o, fault == ImageFault::Pe32Magic ? 0x10B : 0x20B);
  w.u32(o + 4, code_size);     // size of code
  w.u32(o + 20, kCodeStart);   // base of code
  w.u64(o + 24, 0x180000000);  // preferred base
  w.u32(o + 32, kPage);        // section alignment
  w.u32(o + 36, kPage);        // file alignment
  w.u16(o + 40, 6);            // operating system version
  w.u16(o + 48, 6);            // subsystem version
  // The faulty size ends after the export directory's address and before its size field.
  w.u32(o + 56, fault == ImageFault::ImageSizeBelowHeaders ? o + 116 : image_size);
  w.u32(o + 60, kPage);   // size of headers
  w.u16(o + 68, 2);       // subsystem: windows GUI
  w.u16(o + 70, 0x0160);  // high-entropy VA, dynamic base, NX compatible
  w.u32(o + 108, fault == ImageFault::NoDataDirectories ? 0 : 16);
  if (fault != ImageFault::NoExportDirectory) {
    std::uint32_t size = directory_size;
    if (fault == ImageFault::ExportSizeZero) size = 0;
    // One byte too many: the directory's range ends at image_size + 1.
    if (fault == ImageFault::DirectoryPastTheEnd) size = image_size - directory + 1;
    // The range is stretched to the image's end because a forwarder is recognised by its text
    // lying inside the directory.
    if (fault == ImageFault::LastForwarderEndsTheImage || fault == ImageFault::LastForwarderRunsOut)
      size = image_size - directory;
    std::uint32_t rva = directory;
    if (fault == ImageFault::DirectoryOutside) rva = image_size;
    // The stated 8 bytes fit the image, but the 40-byte table does not: its fields from offset 20
    // on lie outside.
    if (fault == ImageFault::DirectoryTableAtTheEnd) {
      rva = image_size - 20;
      size = 8;
    }
    w.u32(o + 112, rva);
    w.u32(o + 116, size);
  }

  section(w, 0, ".text", kCodeStart, code_size, 0x60000020);               // code, execute, read
  section(w, 1, ".edata", directory, image_size - directory, 0x40000040);  // initialised data, read

  // Export directory.
  w.u32(directory + 12, strings);  // the library's name
  w.text(strings, description.name);
  std::uint32_t next_string = strings + static_cast<std::uint32_t>(description.name.size()) + 1;
  // With base 1, the export at index i has ordinal i + 1.
  w.u32(directory + 16, 1);  // ordinal base
  std::uint32_t function_count = functions, name_count = named;
  if (fault == ImageFault::NoFunctions) function_count = 0;
  // The smallest count whose list leaves the image. With the list at 0x2028 and an image of 0x3000
  // bytes, 0x3F6 entries fit, so 0x3F7 is written and the list ends at 0x3004.
  if (fault == ImageFault::FunctionListPastTheEnd) function_count = (image_size - function_list) / 4 + 1;
  if (fault == ImageFault::NoNames) name_count = 0;
  if (fault == ImageFault::NameListPastTheEnd) name_count = (image_size - name_list) / 4 + 1;
  w.u32(directory + 20, function_count);
  w.u32(directory + 24, name_count);
  // The outside case puts the list 2 bytes before the end, so its first 4-byte entry crosses it.
  w.u32(directory + 28, fault == ImageFault::NoFunctionList        ? 0
                        : fault == ImageFault::FunctionListOutside ? image_size - 2
                                                                   : function_list);
  // An address this high lets 32-bit arithmetic wrap: entry 64 would be at address 0.
  w.u32(directory + 32, fault == ImageFault::NoNameList        ? 0
                        : fault == ImageFault::NameListOutside ? 0xFFFFFF00
                                                               : name_list);
  // The outside case leaves 1 byte for a 2-byte entry.
  w.u32(directory + 36, fault == ImageFault::NoOrdinalList        ? 0
                        : fault == ImageFault::OrdinalListOutside ? image_size - 1
                                                                  : ordinal_list);

  // Where the last name and the last forwarder text went, for the faults that move them.
  std::uint32_t last_name_entry = 0, last_forwarder_entry = 0;
  std::string last_name, last_forwarder;
  std::uint32_t name_index = 0;
  for (std::uint32_t i = 0; i < functions; ++i) {
    const ImageExport& e = exports[i];
    std::uint32_t address = 0;
    std::uint32_t code = 0;
    // A forwarder's entry holds its text's address and gets no stub; code stays 0, which
    // code_address reports as no code.
    if (!e.forwarder.empty()) {
      address = next_string;
      last_forwarder_entry = function_list + 4 * i;
      last_forwarder = e.forwarder;
      w.text(next_string, e.forwarder);
      next_string += static_cast<std::uint32_t>(e.forwarder.size()) + 1;
    } else {
      code = kCodeStart + kStubSize * i;
      address = code;
      if (e.target != nullptr) {
        bytes[code] = 0x48;  // mov rax, target
        bytes[code + 1] = 0xB8;
        // The target's address in this process is built into the stub, so the stub works only
        // here.
        w.u64(code + 2, reinterpret_cast<std::uint64_t>(e.target));
        bytes[code + 10] = 0xFF;  // jmp rax
        bytes[code + 11] = 0xE0;
      } else {
        bytes[code] = 0x31;  // xor eax, eax
        bytes[code + 1] = 0xC0;
        bytes[code + 2] = 0xC3;  // ret
      }
    }
    // The faults alter just the list entry; code_rvas_ still records where the stub really is.
    if (fault == ImageFault::FirstCodeOutside && i == 0) address = image_size;
    w.u32(function_list + 4 * i, e.null_address ? 0 : address);
    // Both vectors grow for unnamed exports too, before the loop skips them, so an index into the
    // description fits either.
    names_.push_back(e.name);
    code_rvas_.push_back(code);
    if (e.name.empty()) continue;

    // Names are listed in the order of the description, without sorting; a reader that searches by
    // halves needs the caller to give them sorted.
    w.u32(name_list + 4 * name_index, e.null_name ? 0 : e.name_outside ? image_size : next_string);
    last_name_entry = name_list + 4 * name_index;
    last_name = e.name;
    w.text(next_string, e.name);
    next_string += static_cast<std::uint32_t>(e.name.size()) + 1;
    // The entry is an index into the function list, not an ordinal, and i can run ahead of
    // name_index when unnamed exports come between. The faulty value lies past the list.
    w.u16(ordinal_list + 2 * name_index, static_cast<std::uint16_t>(e.ordinal_out_of_range ? functions + 7 : i));
    ++name_index;
  }

  // A text moved to the image's last bytes, with or without its NUL.
  auto move_to_the_end = [&](std::uint32_t entry, const std::string& text, bool with_nul) {
    // Zero can stand for no entry because offset 0 belongs to the DOS header, never to a list.
    if (entry == 0) throw std::logic_error("pe_image: no such export to move to the end");
    // For a text of 3 characters in an image of 0x3000 bytes, this is 0x2FFC with the NUL and
    // 0x2FFD without. In the second case the search for the NUL leaves the image.
    std::uint32_t at = image_size - static_cast<std::uint32_t>(text.size()) - (with_nul ? 1 : 0);
    w.text(at, text);
    w.u32(entry, at);
  };
  if (fault == ImageFault::LastNameEndsTheImage || fault == ImageFault::LastNameRunsOut)
    move_to_the_end(last_name_entry, last_name, fault == ImageFault::LastNameEndsTheImage);
  if (fault == ImageFault::LastForwarderEndsTheImage || fault == ImageFault::LastForwarderRunsOut)
    move_to_the_end(last_forwarder_entry, last_forwarder, fault == ImageFault::LastForwarderEndsTheImage);

  // This must follow the last write, since later changes to the buffer would not reach the copy.
  memory_ = place(bytes);
  size_ = bytes.size();
}

PeImage::~PeImage() { release(memory_, size_); }

// The source is left with null and size 0, so its destructor releases nothing.
PeImage::PeImage(PeImage&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      names_(std::move(other.names_)),
      code_rvas_(std::move(other.code_rvas_)) {}

std::vector<std::uint8_t> PeImage::bytes() const { return std::vector<std::uint8_t>(memory_, memory_ + size_); }

// Takes the export's index in the description; an index past the end throws std::out_of_range, and
// a forwarder gives 0.
std::uint64_t PeImage::code_address(std::size_t index) const {
  std::uint32_t rva = code_rvas_.at(index);
  return rva == 0 ? 0 : base() + rva;
}

std::uint64_t PeImage::code_address(const std::string& name) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Entries without code are passed over, so a forwarder's name gives 0 just as an unknown name
    // does.
    if (names_[i] == name && code_rvas_[i] != 0) return base() + code_rvas_[i];
  }
  return 0;
}

}  // namespace testbench
