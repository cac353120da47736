/*
 * Finds functions in modules that are already loaded, by reading the loader's records and the
 * images in memory. system_functions() and memory_functions() each hand out a table that
 * ResolvedOnce fills on first use; its resolver calls find_module for a base address and
 * find_export for a name in that image. find_export and follow_forwarder call each other when an
 * export only points to another module, with a depth count to end the chain. game_import takes a
 * separate path and reads a function's address from a slot in the game's own image.
 */
#include "win32.h"

#include "base/atomic.h"
#include "base/utf8.h"

namespace drelk {
namespace {

// Little-endian reads of possibly unaligned fields in loaded images and loader
// records.
u16 load16(const u8* at) { return static_cast<u16>(at[0] | at[1] << 8); }
// The upper half is widened before the shift: a u16 would become a signed int, and 0x8000 shifted
// by 16 does not fit in one.
u32 load32(const u8* at) { return load16(at) | static_cast<u32>(load16(at + 2)) << 16; }
u64 load64(const u8* at) { return load32(at) | static_cast<u64>(load32(at + 4)) << 32; }
const u8* load_pointer(const u8* at) { return reinterpret_cast<const u8*>(static_cast<uptr>(load64(at))); }

// The process environment block and the x64 loader records it leads to.
constexpr usize kPebLoaderData = 0x18;
constexpr usize kLoaderInMemoryOrderList = 0x20;
// A loader entry, as offsets from its in-memory-order link (entry offset 0x10).
constexpr usize kLinkToDllBase = 0x30 - 0x10;
constexpr usize kLinkToBaseName = 0x58 - 0x10;  // UNICODE_STRING: u16 byte length, u16, 4 padding, buffer
// Ends the walk even if the links never lead back to the head of the list.
constexpr usize kMaxModuleEntries = 4096;

const u8* process_environment_block() {
#if defined(_WIN32)
  const u8* peb;
  // On x64 Windows gs points to the thread's environment block, whose field at 0x60 holds the
  // address of the process environment block.
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
  return peb;
#else
  return static_cast<const u8*>(read_shared(drelk_native_peb));
#endif
}

// Compares without regard to ASCII case, as the loader's names may be written KERNEL32.DLL. A
// UTF-16 unit of 128 or more never matches, so `name` has to be plain ASCII.
bool base_name_matches(const u8* buffer, usize characters, StringView name) {
  if (characters != name.size()) return false;
  for (usize i = 0; i < characters; ++i) {
    u32 c = load16(buffer + 2 * i);
    if (c >= 128 || ascii_lower(static_cast<char>(c)) != ascii_lower(name[i])) return false;
  }
  return true;
}

// PE image fields.
constexpr u16 kDosSignature = 0x5A4D;     // "MZ"
constexpr u32 kPeSignature = 0x00004550;  // "PE\0\0"
constexpr u16 kPe32PlusMagic = 0x20B;
constexpr usize kDosNewHeader = 0x3C;
constexpr usize kOptionalHeader = 24;   // after the signature and the file header
constexpr usize kDirectoryCount = 108;  // within the optional header
constexpr usize kExportDirectoryEntry = 112;
// find_export accepts depths 0 to 4, so at most four forwarders are followed before the search
// gives none. This also ends forwarders that lead in a circle.
constexpr u32 kMaxDepth = 5;
constexpr usize kMaxForwarder = 256;

// The zero byte after the last character has to be there too: the export VirtualQueryEx does not
// match the name VirtualQuery, because an E follows where the text should end.
bool export_name_matches(const u8* text, StringView name) {
  for (usize i = 0; i < name.size(); ++i) {
    if (text[i] != name.byte(i)) return false;
  }
  return text[name.size()] == 0;
}

// Resolves a text such as NTDLL.RtlAllocateHeap by splitting it into module and function and
// searching that module. The module must already be loaded, as nothing is loaded here.
Optional<uptr> follow_forwarder(const u8* text, u32 depth) {
  // Texts of up to 256 bytes; a longer one is refused rather than cut, since
  // the cut text could name some other function.
  usize length = 0;
  while (length <= kMaxForwarder && text[length] != 0) ++length;
  if (length > kMaxForwarder) return none;
  StringView forwarder(reinterpret_cast<const char*>(text), length);
  if (!utf8_valid(forwarder)) return none;

  // Splits at the last dot, since the module's part may hold dots of its own.
  usize dot = forwarder.rfind('.');
  if (dot == StringView::npos) return none;
  StringView module = forwarder.substr(0, dot);
  StringView function = forwarder.substr(dot + 1);
  // A function part that begins with # names an ordinal, and find_export searches by name only.
  if (module.empty() || function.empty() || function[0] == '#') return none;

  // The dot and a function of at least one character leave the module at most 254 characters, so
  // the four of the added extension still fit.
  char module_name[kMaxForwarder + 4];
  usize size = 0;
  for (char c : module) module_name[size++] = c;
  if (module.size() < 4 || !(module.ends_with(".dll") || module.ends_with(".DLL"))) {
    for (char c : StringView(".dll")) module_name[size++] = c;
  }
  Optional<uptr> target = find_module(StringView(module_name, size));
  if (!target) return none;
  return find_export(*target, function, depth);
}

// Constant initialization makes this usable before any dynamic initializer has run.
constinit SystemFunctionsOnce g_system_functions{&resolve_system_functions};

}  // namespace

Optional<uptr> find_module(StringView name) {
  const u8* peb = process_environment_block();
  if (peb == nullptr) return none;
  const u8* loader = load_pointer(peb + kPebLoaderData);
  if (loader == nullptr) return none;
  const u8* head = loader + kLoaderInMemoryOrderList;
  const u8* link = load_pointer(head);
  // The list is circular and its head lies in the loader data, not in an entry. Reaching the head
  // again therefore means that every module was seen, and the entry offsets must not be applied to
  // it.
  for (usize seen = 0; link != head && link != nullptr && seen < kMaxModuleEntries; ++seen) {
    u64 base = load64(link + kLinkToDllBase);
    u16 name_bytes = load16(link + kLinkToBaseName);
    const u8* buffer = load_pointer(link + kLinkToBaseName + 8);
    // The length is in bytes, two for each UTF-16 unit: kernel32.dll is stored with 24 and
    // compared as 12 characters.
    if (base != 0 && buffer != nullptr && name_bytes > 1 && base_name_matches(buffer, name_bytes / 2, name))
      return static_cast<uptr>(base);
    link = load_pointer(link);
  }
  return none;
}

// Reads the image directly, so `module_base` must be the start of a mapped module. The offsets in
// its headers and tables are relative to that base.
Optional<uptr> find_export(uptr module_base, StringView name, u32 depth) {
  if (depth >= kMaxDepth) return none;
  const u8* image = reinterpret_cast<const u8*>(module_base);
  if (load16(image) != kDosSignature) return none;
  const u8* headers = image + load32(image + kDosNewHeader);
  if (load32(headers) != kPeSignature) return none;
  const u8* optional = headers + kOptionalHeader;
  if (load16(optional) != kPe32PlusMagic || load32(optional + kDirectoryCount) == 0) return none;
  u32 directory_rva = load32(optional + kExportDirectoryEntry);
  u32 directory_size = load32(optional + kExportDirectoryEntry + 4);
  if (directory_rva == 0 || directory_size == 0) return none;

  const u8* directory = image + directory_rva;
  u32 function_count = load32(directory + 20);
  u32 name_count = load32(directory + 24);
  u32 functions = load32(directory + 28);
  u32 names = load32(directory + 32);
  u32 ordinals = load32(directory + 36);
  if (function_count == 0 || name_count == 0 || functions == 0 || names == 0 || ordinals == 0) return none;

  // Goes through the names one by one, so it does not depend on their order. Entry i of the name
  // table belongs to entry i of the ordinal table, and the value there is the index into the
  // function table.
  for (u32 i = 0; i < name_count; ++i) {
    u32 name_rva = load32(image + names + 4 * static_cast<usize>(i));
    if (name_rva == 0 || !export_name_matches(image + name_rva, name)) continue;
    // These values are already indexes from zero; the directory's ordinal base is not subtracted.
    u16 ordinal = load16(image + ordinals + 2 * static_cast<usize>(i));
    if (ordinal >= function_count) return none;
    u32 function_rva = load32(image + functions + 4 * static_cast<usize>(ordinal));
    if (function_rva == 0) return none;
    // An address inside the export directory is not code but the text of a forwarder. With a
    // directory at 0x9000 of size 0x500, 0x9480 is a forwarder and 0x9500 is a function. The sum
    // is taken in 64 bits so that it cannot wrap.
    if (function_rva >= directory_rva && u64(function_rva) < u64(directory_rva) + directory_size)
      return follow_forwarder(image + function_rva, depth + 1);
    return module_base + function_rva;
  }
  return none;
}

// All four functions or none: `out` is written only once each has been found. user32.dll has to be
// loaded before the first system_functions() call, because get() keeps a failure and does not try
// again.
bool resolve_system_functions(SystemFunctions& out) {
  Optional<uptr> kernelbase = find_module("kernelbase.dll");
  Optional<uptr> kernel32 = find_module("kernel32.dll");
  Optional<uptr> user32 = find_module("user32.dll");
  if (!user32) return false;

  Optional<uptr> process_id;
  if (kernelbase) process_id = find_export(*kernelbase, "GetCurrentProcessId");
  if (!process_id && kernel32) process_id = find_export(*kernel32, "GetCurrentProcessId");
  Optional<uptr> async_key_state = find_export(*user32, "GetAsyncKeyState");
  Optional<uptr> foreground_window = find_export(*user32, "GetForegroundWindow");
  Optional<uptr> window_process = find_export(*user32, "GetWindowThreadProcessId");
  if (!process_id || !async_key_state || !foreground_window || !window_process) return false;

  out.get_current_process_id = reinterpret_cast<GetCurrentProcessIdFn>(*process_id);
  out.get_async_key_state = reinterpret_cast<GetAsyncKeyStateFn>(*async_key_state);
  out.get_foreground_window = reinterpret_cast<GetForegroundWindowFn>(*foreground_window);
  out.get_window_thread_process_id = reinterpret_cast<GetWindowThreadProcessIdFn>(*window_process);
  return true;
}

// The first thread to move the state from kNotAttempted to kResolving runs the resolver, and
// others spin until it stores a result. Both results are final. A resolver must not call get() on
// its own object, as it would wait for itself forever.
template <class Table>
const Table* ResolvedOnce<Table>::get() {
  constexpr u8 kNotAttempted = 0, kResolving = 1, kResolved = 2, kFailed = 3;
  while (true) {
    u8 state = atomic::load_acquire(&state_);
    if (state == kResolved) return &table_;
    if (state == kFailed) return nullptr;
    if (state == kResolving) {
      atomic::pause();
      continue;
    }
    // A thread that loses this exchange goes round again and reads the state the winner has set.
    if (atomic::compare_exchange(&state_, kNotAttempted, kResolving)) break;
  }
  Table table = {};
  if (!resolve_(table)) {
    atomic::store_release(&state_, kFailed);
    return nullptr;
  }
  // The table is complete before the release store of kResolved. The acquire load above pairs with
  // that store, so a thread that sees kResolved also sees the whole table.
  table_ = table;
  atomic::store_release(&state_, kResolved);
  return &table_;
}

// get() is defined in this source file, so each table type used elsewhere needs its instantiation
// here.
template class ResolvedOnce<SystemFunctions>;
template class ResolvedOnce<MemoryFunctions>;

const SystemFunctions* system_functions() { return g_system_functions.get(); }

namespace {

// The first of the two system modules that exports `name`.
Optional<uptr> kernel_export(Optional<uptr> kernelbase, Optional<uptr> kernel32, StringView name) {
  Optional<uptr> found;
  if (kernelbase) found = find_export(*kernelbase, name);
  if (!found && kernel32) found = find_export(*kernel32, name);
  return found;
}

template <class Fn>
Fn as_function(Optional<uptr> address) {
  return address ? reinterpret_cast<Fn>(*address) : nullptr;
}

constinit ResolvedOnce<MemoryFunctions> g_memory_functions{&resolve_memory_functions};

}  // namespace

// One function found is enough for success, unlike in resolve_system_functions. Callers have to
// test each pointer for nullptr before they use it.
bool resolve_memory_functions(MemoryFunctions& out) {
  Optional<uptr> kernelbase = find_module("kernelbase.dll");
  Optional<uptr> kernel32 = find_module("kernel32.dll");
  out.virtual_query_ex = as_function<VirtualQueryExFn>(kernel_export(kernelbase, kernel32, "VirtualQueryEx"));
  out.get_current_process = as_function<GetCurrentProcessFn>(kernel_export(kernelbase, kernel32, "GetCurrentProcess"));
  out.try_acquire_lock = as_function<TryAcquireLockFn>(kernel_export(kernelbase, kernel32, "TryAcquireSRWLockExclusive"));
  return out.virtual_query_ex != nullptr || out.get_current_process != nullptr || out.try_acquire_lock != nullptr;
}

const MemoryFunctions* memory_functions() { return g_memory_functions.get(); }

// The order of the rows matters: a row's index also selects its offset in the game table.
// VirtualAlloc is row 7, so its offset is read 28 bytes after kGameTableSlotOffsets.
constinit const GameImportRow kGameImports[kGameImportCount] = {
    {"GetFileAttributesW", 0x6793950, "api-ms-win-core-file-l1-1-0.dll"},
    {"CreateDirectoryW", 0x67938F8, "api-ms-win-core-file-l1-1-0.dll"},
    {"DeleteFileW", 0x6793908, "api-ms-win-core-file-l1-1-0.dll"},
    {"MoveFileExW", 0x6793D88, "api-ms-win-core-file-l2-1-0.dll"},
    {"FindFirstFileW", 0x6793920, "api-ms-win-core-file-l1-1-0.dll"},
    {"FindNextFileW", 0x6793928, "api-ms-win-core-file-l1-1-0.dll"},
    {"FindClose", 0x6793918, "api-ms-win-core-file-l1-1-0.dll"},
    {"VirtualAlloc", 0x6793A68, "api-ms-win-core-memory-l1-1-0.dll"},
    {"VirtualQueryEx", 0x6793A78, "api-ms-win-core-memory-l1-1-0.dll"},
    {"GetCurrentProcess", 0x67934A8, "api-ms-win-core-processthreads-l1-1-0.dll"},
    {"LoadLibraryExW", 0x6793540, "api-ms-win-core-libraryloader-l1-2-0.dll"},
    {"LoadLibraryExA", 0x6793538, "api-ms-win-core-libraryloader-l1-2-0.dll"},
};

Optional<uptr> game_import(StringView name) {
  if (!link_usable()) return none;
  const LinkTable* link = linked_table();
  return game_import_from(validated_game_table(), read_shared(link->game_timestamp),
                          static_cast<uptr>(read_shared(link->game_base)), name);
}

Optional<uptr> game_import_from(const GameTableHead* game_table, u32 game_timestamp, uptr game_base, StringView name) {
  usize index = 0;
  while (index < kGameImportCount && !(kGameImports[index].name == name)) ++index;
  if (index == kGameImportCount) return none;

  u32 offset = 0;
  // When there is a game table its offset decides, even if it is 0; the built-in offsets serve
  // only without one, and only for the known timestamp. An offset of 0 gives none.
  if (game_table != nullptr) {
    offset = load32(reinterpret_cast<const u8*>(game_table) + kGameTableSlotOffsets + 4 * index);
  } else if (game_timestamp == kKnownGameTimestamp) {
    offset = kGameImports[index].slot_offset;
  }
  if (offset == 0) return none;
  // The offset leads to an import slot, not to the function: the function's address is the eight
  // bytes stored there.
  uptr address = static_cast<uptr>(load64(reinterpret_cast<const u8*>(game_base + offset)));
  if (address == 0) return none;
  return address;
}

// The cache holds 0 before a lookup, 1 after one that found nothing, and otherwise the address.
// The caller gets 0 in both cases without an address.
uptr cached_game_import(uptr& cache, StringView name) {
  if (cache == 1) return 0;
  if (cache != 0) return cache;
  // Leaves the cache at 0 while the link is not usable, so a later call tries again. Past this
  // point a miss is stored for good.
  if (!link_usable()) return 0;
  Optional<uptr> address = game_import(name);
  cache = address ? *address : 1;
  return address ? *address : 0;
}

}  // namespace drelk

#if !defined(_WIN32)
extern "C" {
// Stands in for the gs lookup on other systems. While it is nullptr, find_module finds nothing.
constinit DRELK_EXPORT void* drelk_native_peb = nullptr;
}
#endif
