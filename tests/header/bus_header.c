// Compiled, never run, by every compiler a host, a mod or the library uses on
// drelk/bus.h alone: its layout checks must hold, and what a caller writes
// with it (finding a live slot that publishes a command, calling its entry,
// telling its results and the tags of the values) must compile without a
// warning.
#include <drelk/bus.h>

static int same_text(const char* field, const char* text, drelk_usize size) {
  drelk_usize i = 0;
  for (; i < size && text[i] != '\0'; ++i) {
    if (field[i] != text[i]) return 0;
  }
  return i == size || field[i] == '\0';
}

int bus_header_call(const drelk_bus_region* region, drelk_u64 now_ms);

int bus_header_call(const drelk_bus_region* region, drelk_u64 now_ms) {
  static const drelk_u8 name[] = {'e', 'c', 'h', 'o'};
  static const drelk_u8 arguments[] = {DRELK_VALUE_TEXT, 2, 0, 'h', 'i'};
  drelk_u8 answer[256];
  drelk_usize length = 0;
  int slot, record;
  if (region->header.magic != DRELK_BUS_MAGIC || region->header.version != DRELK_BUS_VERSION) return -1;
  for (slot = 0; slot < DRELK_BUS_SLOTS; ++slot) {
    const drelk_bus_slot* found = &region->slots[slot];
    if (found->generation == 0 || !same_text(found->name, "drelk_echo", DRELK_BUS_NAME_SIZE)) continue;
    if (now_ms - found->heartbeat >= DRELK_BUS_ALIVE_MS && found->heartbeat <= now_ms) continue;
    for (record = 0; record < DRELK_BUS_EXPORT_RECORDS; ++record) {
      const drelk_bus_export* command = &region->exports[record];
      if (command->owner == slot + 1 && same_text(command->name, "echo", DRELK_BUS_NAME_SIZE)) {
        drelk_command_entry_fn entry = (drelk_command_entry_fn)(drelk_usize)found->entry;
        switch (entry(0, name, sizeof name, arguments, sizeof arguments, answer, sizeof answer, &length)) {
          case DRELK_COMMAND_DONE:
            return answer[0] == DRELK_VALUE_TEXT && length <= sizeof answer;
          case DRELK_COMMAND_FAILED:
          case DRELK_COMMAND_NO_SUCH_COMMAND:
          case DRELK_COMMAND_BUSY:
          case DRELK_COMMAND_NOT_RUNNING:
          case DRELK_COMMAND_ANSWER_TOO_BIG:
          case DRELK_COMMAND_MALFORMED:
            return 0;
        }
      }
    }
  }
  return 0;
}
