#include "drelk-rt/base/link.h"

#include "drelk-rt/base/atomic.h"

// In the DLL the link table comes last in the initialised data (the linker
// orders ".data$..." after ".data"): all of it but the magic and version is
// zero, and scripts/trim-pe-zeros leaves a section's trailing zeros to the
// loader, which fills them in, so the table takes 4 KiB less of the file.
#if defined(_WIN32)
#define DRELK_LINK_PLACEMENT [[gnu::section(".data$z")]]
#else
#define DRELK_LINK_PLACEMENT
#endif

extern "C" {
DRELK_LINK_PLACEMENT constinit DRELK_EXPORT drelk::LinkTable DRELK_LINK = {
    .magic = {'D', 'R', 'L', 'K', 'L', 'N', 'K', '1'},
    .version = DRELK_LINK_VERSION,
};
constinit DRELK_EXPORT drelk::GameTable* DRELK_GAME_TABLE = nullptr;
}

namespace drelk {
namespace {

constinit LinkTable* g_linked = nullptr;
constinit const GameTable* g_game_table = nullptr;

bool same_magic(const char* a, const char (&b)[9]) {
  for (usize i = 0; i < 8; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

struct ServiceField {
  const char* name;
  usize offset;
};

#define DRELK_SERVICE(field) {#field, __builtin_offsetof(LinkTable, field)},
constexpr ServiceField kServices[] = {DRELK_LINK_SERVICES(DRELK_SERVICE)};
#undef DRELK_SERVICE

}  // namespace

const char* missing_service() {
  const auto* table = reinterpret_cast<const char*>(&DRELK_LINK);
  for (const ServiceField& service : kServices) {
    const void* const* cell = read_shared(*reinterpret_cast<const void* const* const*>(table + service.offset));
    if (cell == nullptr || read_shared(*cell) == nullptr) return service.name;
  }
  return nullptr;
}

// Both are written by the first frame call while other threads' entries read them.
LinkTable* linked_table() { return atomic::load_acquire(&g_linked); }

void record_link() { atomic::store_release(&g_linked, &DRELK_LINK); }

bool link_usable() {
  LinkTable* table = linked_table();
  if (table == nullptr) return false;
  char magic[8];
  for (usize i = 0; i < 8; ++i) magic[i] = read_shared(table->magic[i]);
  return same_magic(magic, DRELK_LINK_MAGIC) && read_shared(table->ready) != 0;
}

void accept_game_table() {
  const GameTable* candidate = read_shared(DRELK_GAME_TABLE);
  if (candidate == nullptr) return;
  // Read byte by byte: the host's pointer need not be aligned.
  const auto* bytes = reinterpret_cast<const u8*>(candidate);
  char magic[8];
  for (usize i = 0; i < 8; ++i) magic[i] = static_cast<char>(bytes[i]);
  u32 version = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<u32>(bytes[11]) << 24;
  if (!same_magic(magic, DRELK_GAME_TABLE_MAGIC) || version != DRELK_GAME_TABLE_VERSION) return;
  atomic::store_release(&g_game_table, candidate);
}

const GameTable* validated_game_table() { return atomic::load_acquire(&g_game_table); }

}  // namespace drelk
