#pragma once
// 64-bit PE images built in memory from a description, laid out as the system
// loader leaves a loaded library: headers, a code section and an export
// directory, at addresses relative to the image's base. Exports can be code
// (a jump into a C++ function, or a stub of their own that returns 0),
// forwarder texts, or ordinal-only; headers and single entries can be broken
// on request. The page after the image can't be read, so that a reader that
// goes past the image faults.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testbench {

struct ImageExport {
  std::string name;              // empty: exported by ordinal only
  std::string forwarder;         // not empty: a forwarder text ("module.Function") instead of code
  const void* target = nullptr;  // code: a jump to this function; null: a stub that returns 0
  // Faults of this one entry.
  bool null_name = false;             // its entry in the name list is 0
  bool null_address = false;          // its entry in the function list is 0
  bool ordinal_out_of_range = false;  // its name's ordinal is past the function count
  bool name_outside = false;          // its entry in the name list points past the image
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
  // Headers and tables that reach past the image's SizeOfImage bytes.
  NewHeaderOutside,           // e_lfanew points past the image
  ImageSizeBelowHeaders,      // SizeOfImage ends inside the export directory's entry
  DirectoryOutside,           // the export directory's address is past the image
  DirectoryPastTheEnd,        // its size runs one byte past the image
  DirectoryTableAtTheEnd,     // 20 bytes before the image's end, with a size of 8 that fits
  FunctionListOutside,        // address of functions two bytes before the image's end
  FunctionListPastTheEnd,     // so many functions that their list runs one entry past the image
  NameListOutside,            // address of names far past the image
  NameListPastTheEnd,         // so many names that their list runs one entry past the image
  OrdinalListOutside,         // address of name ordinals one byte before the image's end
  FirstCodeOutside,           // the first export's function address is past the image
  LastNameEndsTheImage,       // the last name's NUL is the image's last byte (well-formed)
  LastNameRunsOut,            // the last name fills the image's end without its NUL
  LastForwarderEndsTheImage,  // the last forwarder text's NUL is the image's last byte (well-formed)
  LastForwarderRunsOut,       // the last forwarder text fills the image's end without its NUL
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
  // The bytes it occupies; SizeOfImage says the same unless a fault changes it.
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

}  // namespace testbench
