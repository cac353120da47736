// Compiled, never run, by every compiler a host or the library uses on
// drelk/host.h: the header's own layout checks must hold, and what a host
// writes with it (services in the contract's convention, cells, the table, the
// entry points' types, the result codes) must compile without a warning.
#include <drelk/host.h>

static void* DRELK_CALL no_block(drelk_usize size) {
  (void)size;
  return 0;
}

static void DRELK_CALL no_line(const char* text) { (void)text; }

static drelk_alloc_fn alloc_cell = no_block;
static drelk_debug_output_fn debug_output_cell = no_line;

// The prototypes and the types a host gets from GetProcAddress are one signature.
static drelk_queue_action_fn queue = drelk_queue_action;
static drelk_unload_fn unload = drelk_unload;

int host_header_fill(drelk_link_table* link, drelk_game_table* game_table);

int host_header_fill(drelk_link_table* link, drelk_game_table* game_table) {
  link->alloc = &alloc_cell;
  link->debug_output = &debug_output_cell;
  link->mod_slot = DRELK_MOD_SLOT(1, 2);
  link->game_timestamp = DRELK_GAME_TIMESTAMP;
  link->config_text[DRELK_CONFIG_TEXT_SIZE - 1] = '\0';
  game_table->version = DRELK_GAME_TABLE_VERSION;
  game_table->import_slots[DRELK_IMPORT_VIRTUAL_ALLOC] = DRELK_GAME_EXTENT - 8;
  link->ready = 1;
  switch (queue("menu", 4)) {
    case DRELK_QUEUE_QUEUED:
    case DRELK_QUEUE_NO_SUCH_ACTION:
    case DRELK_QUEUE_STOPPED:
    case DRELK_QUEUE_NOT_STARTED:
    case DRELK_QUEUE_NOT_UTF8:
      break;
  }
  return unload() == DRELK_UNLOAD_STOPPED;
}
