// Loaded images and loader lists of any bytes. An export lookup reads nothing
// outside the image's SizeOfImage bytes and gives nothing or an address inside
// one of the images; a forwarder chain between the images ends; a module
// lookup gives the base of the first usable entry whose name matches, and
// reads no name past its buffer.
//
// Input: one control byte (how the list ends in its low two bits; the number
// of images, up to three, in the next two), then per image a u16 length and
// that many bytes, then loader entries until the input ends: a flags byte
// (0x01 null buffer; 0x02 and 0x04 take the next two bytes as the name's byte
// length and its buffer's size; the base, from the bits above: 0, an image,
// or a page of zeros), those two bytes, a character count and the UTF-16
// characters. The fuzzed entries come first in the list, then the images as
// "a.dll", "b.dll" and "c.dll".
//
// An image goes into a page-aligned buffer of its SizeOfImage bytes (at least
// a page, at most 256 KiB; zeros after the input's bytes). Past SizeOfImage
// the buffer is poisoned, except the fields a reader must read to learn the
// size, so that ASan catches a read beyond it.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drelk-rt/system_functions.h"
#include "testbench/process.h"
#include "tests/fuzz/fuzz_host.h"

using namespace drelk;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::size_t kPage = 0x1000;
constexpr std::size_t kMaxImage = 0x40000;
constexpr std::size_t kHeadersSize = 24 + 120;  // signature, file header, optional header through the export entry
constexpr std::size_t kSizeOfImageField = 24 + 56;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ == size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::vector<std::uint8_t> bytes(std::size_t count) {
    count = std::min(count, size_ - at_);
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + count);
    at_ += count;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::uint32_t u32_at(const std::uint8_t* bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes + at, 4);
  return value;
}

// An image as the loader leaves one: its bytes, then nothing that may be read.
class LoadedImage {
 public:
  explicit LoadedImage(const std::vector<std::uint8_t>& input) {
    std::vector<std::uint8_t> first_page(input.begin(), input.begin() + std::min(input.size(), kPage));
    first_page.resize(kPage);
    std::size_t new_header = u32_at(first_page.data(), 0x3C);
    bool headers_in_first_page = new_header + kHeadersSize <= kPage;
    std::size_t field = new_header + kSizeOfImageField;
    std::size_t claimed = headers_in_first_page ? u32_at(first_page.data(), field) : 0;
    buffer_size_ = std::max({(input.size() + 7) / 8 * 8, kPage, std::min(claimed, kMaxImage)});
    void* memory = nullptr;
    check(posix_memalign(&memory, kPage, buffer_size_) == 0);
    bytes_ = static_cast<std::uint8_t*>(memory);
    std::memset(bytes_, 0, buffer_size_);
    if (!input.empty()) std::memcpy(bytes_, input.data(), input.size());
    size_ = headers_in_first_page ? std::min<std::size_t>(u32_at(bytes_, field), buffer_size_) : 0;
    if (headers_in_first_page) {
      std::uint32_t size = static_cast<std::uint32_t>(size_);
      std::memcpy(bytes_ + field, &size, 4);
    }
    __asan_poison_memory_region(bytes_ + size_, buffer_size_ - size_);
    __asan_unpoison_memory_region(bytes_, 2);
    __asan_unpoison_memory_region(bytes_ + 0x3C, 4);
    if (headers_in_first_page) {
      __asan_unpoison_memory_region(bytes_ + new_header, 4);
      __asan_unpoison_memory_region(bytes_ + field, 4);
    }
  }
  ~LoadedImage() {
    __asan_unpoison_memory_region(bytes_, buffer_size_);
    std::free(bytes_);
  }
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;

  std::uint64_t base() const { return reinterpret_cast<std::uint64_t>(bytes_); }
  bool holds(std::uint64_t address) const { return address >= base() && address < base() + size_; }

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t buffer_size_ = 0;
  std::size_t size_ = 0;  // SizeOfImage as the buffer has it
};

alignas(kPage) const std::uint8_t kZeroPage[kPage] = {};

const char16_t* const kImageNames[] = {u"a.dll", u"b.dll", u"c.dll"};

// The first entry that find_module must answer with, or 0.
std::uint64_t first_match(const std::vector<testbench::LoaderEntry>& entries, const std::string& name) {
  for (const testbench::LoaderEntry& e : entries) {
    std::size_t length = e.length_bytes >= 0 ? e.length_bytes : 2 * e.name.size();
    std::size_t buffer = e.buffer_bytes >= 0 ? e.buffer_bytes : 2 * e.name.size() + 2;
    if (e.base == 0 || e.null_buffer || length <= 1 || length > buffer || length / 2 != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char16_t c = i < e.name.size() ? e.name[i] : 0;  // the NUL after the characters is in the buffer
      auto fold = [](std::uint32_t x) { return x >= 'A' && x <= 'Z' ? x + 32 : x; };
      same = c < 128 && fold(c) == fold(static_cast<std::uint8_t>(name[i]));
    }
    if (same) return e.base;
  }
  return 0;
}

testbench::LoaderEntry fuzzed_entry(Reader& in, const std::vector<std::unique_ptr<LoadedImage>>& images) {
  testbench::LoaderEntry entry;
  std::uint8_t flags = in.byte();
  std::uint8_t length = in.byte();
  std::uint8_t buffer = in.byte();
  std::size_t characters = in.byte() % 32;
  for (std::size_t i = 0; i < characters && !in.empty(); ++i) {
    std::uint8_t low = in.byte();
    entry.name.push_back(static_cast<char16_t>(low | in.byte() << 8));
  }
  entry.null_buffer = flags & 0x01;
  if (flags & 0x02) entry.length_bytes = length;
  // The size it gives is never more than the bench's buffer holds: the list
  // may describe a name longer than its buffer, not a buffer that isn't there.
  if (flags & 0x04) entry.buffer_bytes = std::min<int>(buffer, 2 * entry.name.size() + 2);
  std::size_t base = (flags >> 3) % 5;
  if (base == 4)
    entry.base = reinterpret_cast<std::uint64_t>(kZeroPage);
  else if (base > 0)
    entry.base = base <= images.size() ? images[base - 1]->base() : reinterpret_cast<std::uint64_t>(kZeroPage);
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t control = in.byte();
  const testbench::ListEnd ends[] = {testbench::ListEnd::Head, testbench::ListEnd::NullLink,
                                     testbench::ListEnd::SelfLoop, testbench::ListEnd::Head};
  std::vector<std::unique_ptr<LoadedImage>> images;
  for (std::size_t i = 0; i < ((control >> 2) & 3); ++i) {
    std::size_t length = in.byte();
    length |= std::size_t{in.byte()} << 8;
    images.push_back(std::make_unique<LoadedImage>(in.bytes(length)));
  }
  std::vector<testbench::LoaderEntry> entries;
  while (!in.empty() && entries.size() < 16) entries.push_back(fuzzed_entry(in, images));
  for (std::size_t i = 0; i < images.size(); ++i) entries.push_back({images[i]->base(), kImageNames[i]});

  testbench::Process process;
  for (const testbench::LoaderEntry& e : entries) process.add_entry(e);
  process.set_list_end(ends[control & 3]);
  drelk_native_peb = process.peb();

  for (const char* name : {"a.dll", "B.DLL", "c.dll", "b", "kernel32.dll", ""}) {
    Optional<uptr> found = find_module(StringView(name, std::strlen(name)));
    check((found ? *found : 0) == first_match(entries, name));
  }
  auto inside_an_image = [&](std::uint64_t address) {
    return std::any_of(images.begin(), images.end(), [&](const auto& image) { return image->holds(address); });
  };
  for (const auto& image : images) {
    for (const char* text : {"F", "G", "H", "GetProcAddress", ""}) {
      StringView name(text, std::strlen(text));
      for (u32 depth : {0u, 4u}) {
        Optional<uptr> found = find_export(image->base(), name, depth);
        check(!found || inside_an_image(*found));
      }
      check(!find_export(image->base(), name, 5));
    }
  }
  drelk_native_peb = nullptr;
  return 0;
}
