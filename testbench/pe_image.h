#pragma once
// 64-bit PE images built in memory from a description, laid out as the system
// loader leaves a loaded library: headers, a code section and an export
// directory, at addresses relative to the image's base. Exports can be code
// (a jump into a C++ function, or a stub of their own that returns 0),
// forwarder texts, or ordinal-only; headers and single entries can be broken
// on request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct ImageExport {
  std::string name;              // empty: exported by ordinal only
  std::string forwarder;         // not empty: a forwarder text ("module.Function") instead of code
  const void* target = nullptr;  // code: a jump to this function; null: a stub that returns 0
  // Faults of this one entry.
  bool null_name = false;             // its entry in the name list is 0
  bool null_address = false;          // its entry in the function list is 0
  bool ordinal_out_of_range = false;  // its name's ordinal is past the function count
};

ImageExport code_export(std::string name, const void* target = nullptr);
template <class Function>
ImageExport code_export(std::string name, Function* target) {
  return code_export(std::move(name), reinterpret_cast<const void*>(target));
}
ImageExport forwarder_export(std::string name, std::string text);
ImageExport ordinal_export();

// Faults of the whole image.
enum class ImageFault {
  None,
  DosSignature,       // not "MZ"
  PeSignature,        // not "PE\0\0"
  Pe32Magic,          // a 32-bit optional header magic
  NoDataDirectories,  // count of data directories 0
  NoExportDirectory,  // export directory address and size 0
  ExportSizeZero,     // export directory address kept, size 0
  NoFunctions,        // number of functions 0
  NoNames,            // number of names 0
  NoFunctionList,     // address of functions 0
  NoNameList,         // address of names 0
  NoOrdinalList,      // address of name ordinals 0
};

struct ImageDescription {
  std::string name = "bench.dll";  // the export directory's own name of the library
  std::vector<ImageExport> exports;
  ImageFault fault = ImageFault::None;
};

class PeImage {
 public:
  explicit PeImage(const ImageDescription& description);
  ~PeImage();
  PeImage(PeImage&& other) noexcept;
  PeImage& operator=(PeImage&&) = delete;
  PeImage(const PeImage&) = delete;
  PeImage& operator=(const PeImage&) = delete;

  std::uint64_t base() const { return reinterpret_cast<std::uint64_t>(memory_); }
  std::size_t size() const { return size_; }
  // The image's bytes; its file layout is its memory layout.
  std::vector<std::uint8_t> bytes() const;

  // Where the code of the export at `index` of the description lies (0 for a forwarder).
  std::uint64_t code_address(std::size_t index) const;
  // The same by name; 0 when no code export has it.
  std::uint64_t code_address(const std::string& name) const;

 private:
  std::uint8_t* memory_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> code_rvas_;
};

}  // namespace bench
