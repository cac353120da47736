#pragma once
// Files and folders. Every path starts at the game's folder (the folder of the
// process's executable) and reaches the host as NUL-terminated UTF-16.
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"

namespace drelk {

using WideString = Vec<char16_t>;

// The executable's path up to and including its last `\` or `/`; empty when
// the path can't be had.
WideString game_folder();

// The game folder followed by `relative` (UTF-8, `\` separators) and one NUL.
WideString game_path(StringView relative);

// game_path("mods\{mod_id}\{name}").
WideString mod_path(StringView mod_id, StringView name);

inline constexpr u32 kAccessRead = host::kGenericRead;
inline constexpr u32 kAccessWrite = host::kGenericWrite;
inline constexpr u32 kCreateAlways = host::kCreateAlways;
inline constexpr u32 kOpenExisting = host::kOpenExisting;

Optional<u64> open_file(const WideString& path, u32 access, u32 disposition);

// A file's first bytes, at most `limit` of them; none when it can't be opened.
Optional<String> read_file_limited(const WideString& path, usize limit);

inline constexpr usize kModFileLimit = 0x1000000;
Optional<String> read_mod_file(StringView mod_id, StringView name);

}  // namespace drelk
