#include "link.h"

extern "C" {
constinit DRELK_EXPORT drelk::LinkTable DRELK_LINK = {
    {'D', 'R', 'L', 'K', 'L', 'N', 'K', '1'}, 2, 0, 0, 0, 0, 0, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, {}};
constinit DRELK_EXPORT drelk::GameTableHead* DRELK_GAME_TABLE = nullptr;
}

namespace drelk {
namespace {

constinit LinkTable* g_linked = nullptr;
constinit const GameTableHead* g_game_table = nullptr;

bool same_magic(const char* a, const char (&b)[9]) {
  for (usize i = 0; i < 8; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

LinkTable* linked_table() { return g_linked; }

void record_link() { g_linked = &DRELK_LINK; }

bool link_usable() {
  LinkTable* table = g_linked;
  if (table == nullptr) return false;
  char magic[8];
  for (usize i = 0; i < 8; ++i) magic[i] = read_shared(table->magic[i]);
  return same_magic(magic, "DRLKLNK1") && read_shared(table->ready) != 0;
}

void accept_game_table() {
  const GameTableHead* candidate = read_shared(DRELK_GAME_TABLE);
  if (candidate == nullptr) return;
  if (!same_magic(candidate->magic, "DRLKGTB1") || candidate->version != 1) return;
  g_game_table = candidate;
}

const GameTableHead* validated_game_table() { return g_game_table; }

}  // namespace drelk
