// Everything start-up has to say about the settings and the registration is
// collected first and logged in one run once the log is open.
#include "drelk/startup.h"

#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/files.h"
#include "drelk-rt/game_binding.h"
#include "drelk-rt/log.h"
#include "drelk/command_entry.h"
#include "drelk/settings_sources.h"

namespace drelk {
namespace {

// Which of the host's mods this one is: `index` counts from 0, `count` is at least 1 as mod_slot
// fills it.
struct ModSlot {
  u16 index;
  u32 count;
};

// Splits the packed word of the link: the low 16 bits are the index, the high 16 the count.
// 0x00020001 gives index 1 of 2; a count of 0 is taken as 1, so a lone mod may leave the word
// zero.
ModSlot mod_slot() {
  u32 slot = read_shared(DRELK_LINK.mod_slot);
  u32 count = slot >> 16;
  return {static_cast<u16>(slot & 0xFFFF), count == 0 ? 1 : count};
}

// An empty part goes together with its punctuation, so a record with only a description gives
// "mod: name version: description".
void log_mod_line(const ModRecord& record) {
  String author = record.author.empty() ? String() : format(" by {}", record.author);
  String extra = record.extra.empty() ? String() : format(" ({})", record.extra);
  log_format("mod: {} {}{}{}{}{}", record.identifier, record.version, author, extra,
             record.description.empty() ? StringView() : StringView(": "), record.description);
}

// A lone mod writes to drelk.log; with several, each gets a file named after its identifier.
// Start-up opens the log before it looks at `enabled`, so even a mod that is switched off says why
// it does not run.
void open_mod_log(const ModDefinition& mod, ModSlot slot, const FrameworkSources& config) {
  String name = slot.count > 1 ? format("mods\\{}.log", mod.identifier) : String::from("drelk.log");
  open_log(name, config.settings.log_file);
  log_format("{} {} running {} {} (mod {} of {}); game timestamp {:#010x}", kFrameworkName, kFrameworkVersion,
             mod.identifier, mod.version, static_cast<u16>(slot.index + 1), slot.count,
             read_shared(DRELK_LINK.game_timestamp));
  log_format("config: embedded {} bytes, {} {}", config.embedded_size, kFrameworkFileName,
             config.framework_file_found ? StringView("read") : StringView("not found"));
}

// Gathers the keys a tick has to look at while the menu is closed and while it is open. It reads
// the bound hotkeys, so bind_hotkeys must have run, and the registry must not have been moved away
// yet.
WantedKeys wanted_keys(const Registry& registry) {
  WantedKeys wanted;
  add_key(wanted.closed, key::Shift);
  add_key(wanted.closed, key::Ctrl);
  add_key(wanted.closed, key::Alt);
  for (const ActionRecord& action : registry.actions) {
    if (action.hotkey) add_key(wanted.closed, action.hotkey->key);
  }
  add_all_keys(wanted.open);  // every key code's keys: those above among them
  return wanted;
}

// Moves what was registered into a new Runtime, which the caller gets to own. The record is used
// up by this.
Runtime* build_runtime(ModRecord& record, ModSlot slot, const FrameworkSettings& settings, u32 home) {
  Runtime* runtime = create<Runtime>();
  runtime->identifier = move(record.identifier);
  runtime->version = move(record.version);
  runtime->mod_index = slot.index;
  runtime->mod_count = slot.count;
  runtime->home.thread = home;
  runtime->settings = settings;
  runtime->unload_hooks = move(record.unload_hooks);
  Registry& registry = record.registry;
  runtime->wanted_keys = wanted_keys(registry);
  // The menu's callbacks move into the Runtime's own state, so the registry that is moved below no
  // longer carries a menu.
  if (registry.menu) {
    MenuState& menu = runtime->menu.emplace();
    menu.action_index = registry.menu->action_index;
    menu.object = move(registry.menu->object);
    registry.menu.reset();
  }
  runtime->registry = move(registry);
  {
    // The block ends this mutable borrow before the cell is borrowed again for the bus.
    auto shared = runtime->shared.borrow_mut();
    shared->profiler.profile_ms = settings.profile_ms;
    for (TimerCallback& timer : record.start_timers) shared->schedule.schedule(0, move(timer));
  }
  // The exports are in their table before the bus is joined, since join_bus is given only the name
  // and version.
  export_table() = move(record.exports);
  runtime->shared.borrow_mut()->bus = join_bus(runtime->identifier, runtime->version);
  return runtime;
}

// A host that left a service out gets one debug line, made without any other
// service; nothing else can be said.
void report_missing_service(const char* service) {
  // The link holds the address of a cell that holds the function; either may be null, and then
  // nothing is said.
  DebugOutputFn* cell = read_shared(DRELK_LINK.debug_output);
  DebugOutputFn output = cell != nullptr ? read_shared(*cell) : nullptr;
  if (output == nullptr) return;
  char text[160];
  // The writer gets one byte less than the buffer, which leaves room for the NUL after the longest
  // text.
  Writer out(text, sizeof text - 1);
  write_formatted(out, "drelk: link: the host left the service `{}` empty; the mod does not run\r\n",
                  StringView::from_cstr(service));
  text[out.size()] = '\0';
  output(text);
}

}  // namespace

void register_on_settings(const ModDefinition& mod, u32 mod_count, FrameworkSources& config, ModRecord& record) {
  usize saved = read_settings_file(mod.identifier, config.configuration, config.messages);
  if (saved != 0) {
    log_format("config: {} saved setting(s) read from mods\\{}\\{}", saved, mod.identifier, kSettingsFileName);
  }
  // Merged only now, with all three sources in, so the mod registers on the final values.
  config.configuration.merge();
  record.identifier = String::from(mod.identifier);
  record.version = String::from(mod.version);
  // Messages past those the log shows are counted, never made.
  record.registry.kept_messages = kMessagesPerSource;
  // Lent to the builder for the registration and the binding of hotkeys, and taken back below.
  record.settings_messages = &config.messages;
  ModBuilder builder(record, config.configuration);
  mod.register_mod(builder);
  record.registry.bind_hotkeys(config.configuration, mod_count);
  record.settings_messages = nullptr;
  for (String& message : record.registry.messages) config.messages.add(MessageSource::Registration, move(message));
  // Must follow the loop above: leave_out spends the source's whole budget, so a message added
  // after it would only be counted.
  config.messages.leave_out(MessageSource::Registration, record.registry.messages_left_out);
}

// Each check that fails ends start-up with null. Until open_mod_log there is no log, so a missing
// service is reported through the debug output instead; later refusals are logged.
Runtime* start_up() {
  record_link();
  if (!link_usable()) return nullptr;
  if (const char* missing = missing_service()) {
    report_missing_service(missing);
    return nullptr;
  }
  keep_counter_frequency();
  const ModDefinition& mod = kModDefinition;
  ModSlot slot = mod_slot();

  FrameworkSources config = read_framework_sources(DRELK_LINK.config_text);
  open_mod_log(mod, slot, config);
  if (!config.settings.enabled) {
    log_message("drelk.enabled = false: not running any actions");
    return nullptr;
  }
  if (Optional<String> problem = game_problem()) {
    log_message(*problem);
    return nullptr;
  }
  ModRecord record;
  register_on_settings(mod, slot.count, config, record);
  log_mod_line(record);
  {
    // A line per message and per action: a run of them in few writes of the file.
    HeldLogWrites held;
    for (const String& line : config.messages.take_lines()) log_format("config: {}", line);
    record.registry.describe_actions();
  }

  u32 home = host::current_thread_id();
  log_format("running actions on thread {} (the thread of the first cheat-input call)", home);
  return build_runtime(record, slot, config.settings, home);
}

}  // namespace drelk
