#include "drelk-rt/files.h"

#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/utf8.h"

namespace drelk {
namespace {

constexpr u32 kPathCapacity = 520;
// The room of the first read; each one after it fills the room left.
constexpr u32 kReadChunk = 0x10000;

void append_utf16(WideString& out, StringView utf8) {
  usize at = 0;
  while (at < utf8.size()) {
    u32 c = utf8_next(utf8, at);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push(static_cast<char16_t>(c));
    }
  }
}

}  // namespace

WideString game_folder() {
  char16_t buffer[kPathCapacity];
  u32 length = host::module_file_name(buffer, kPathCapacity);
  WideString folder;
  if (length == 0 || length >= kPathCapacity) return folder;
  usize end = length;
  while (end > 0 && buffer[end - 1] != u'\\' && buffer[end - 1] != u'/') --end;
  folder.reserve(end + 64);
  for (usize i = 0; i < end; ++i) folder.push(buffer[i]);
  return folder;
}

WideString game_path(StringView relative) {
  WideString path = game_folder();
  append_utf16(path, relative);
  path.push(u'\0');
  return path;
}

WideString mod_path(StringView mod_id, StringView name) { return game_path(format("mods\\{}\\{}", mod_id, name)); }

Optional<u64> open_file(const WideString& path, u32 access, u32 disposition) {
  u64 handle = host::create_file(path.data(), access, disposition);
  if (handle == 0 || handle == ~u64(0)) return none;
  return handle;
}

Optional<String> read_file_limited(const WideString& path, usize limit) {
  Optional<u64> opened = open_file(path, kAccessRead, kOpenExisting);
  if (!opened) return none;
  // The reads go straight into the text's room, which doubles only once a
  // byte more has come (a large block often grows where it is), and is cut
  // to the text at the end.
  String data;
  data.reserve(min(limit, usize(kReadChunk)));
  for (u32 count = 0; data.size() < limit; data.keep_written(count)) {
    if (data.size() == data.capacity()) {
      char next = 0;
      if (!host::read_file(*opened, &next, 1, &count) || count == 0) break;
      data.reserve(min(limit, data.capacity() * 2));
      data.push(next);
      count = 0;
      continue;
    }
    u32 room = static_cast<u32>(data.capacity() - data.size());
    if (!host::read_file(*opened, data.spare(), room, &count) || count == 0) break;
    count = min(count, room);
  }
  data.shrink_to_fit();
  host::close_handle(*opened);
  return data;
}

Optional<String> read_mod_file(StringView mod_id, StringView name) {
  return read_file_limited(mod_path(mod_id, name), kModFileLimit);
}

}  // namespace drelk
