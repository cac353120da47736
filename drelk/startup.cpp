// Start-up: the one-time construction of the Runtime inside the first frame
// call. Everything it has to say about the settings and the registration is
// collected first and logged in one run once the log is open.
#include "../drelk-rt/base/host.h"
#include "../drelk-rt/base/utf8.h"
#include "../drelk-rt/log.h"
#include "../drelk-rt/sys.h"
#include "command_entry.h"
#include "runtime.h"

namespace drelk {
namespace {

constexpr usize kFrameworkFileLimit = 0x10000;

struct ModSlot {
  u16 index;
  u32 count;
};

ModSlot mod_slot() {
  u32 slot = read_shared(DRELK_LINK.mod_slot);
  u32 count = slot >> 16;
  return {static_cast<u16>(slot & 0xFFFF), count == 0 ? 1 : count};
}

// The host's text up to its first NUL, all of it when there is none.
StringView embedded_text() {
  const char* text = DRELK_LINK.config_text;
  usize size = 0;
  while (size < kConfigTextSize && text[size] != '\0') ++size;
  return {text, size};
}

void append_entries(Vec<ConfigEntry>& merged, Vec<ConfigEntry> more) {
  merged.reserve(merged.size() + more.size());
  for (ConfigEntry& entry : more) merged.push(move(entry));
}

void append_messages(Vec<String>& messages, Vec<String> more) {
  for (String& message : more) messages.push(move(message));
}

// Parses a file's bytes, decoded with every bad sequence replaced, and adds its errors.
ParsedConfig parse_file(const String& bytes, StringView file_name, Vec<String>& messages) {
  String text = utf8_decode_lossy(bytes);
  ParsedConfig parsed = parse_config(text);
  add_config_error_messages(messages, file_name, parsed);
  return parsed;
}

void log_mod_line(const ModBuilder& builder) {
  String author = builder.author.empty() ? String() : format(" by {}", builder.author);
  String extra = builder.extra.empty() ? String() : format(" ({})", builder.extra);
  log_format("mod: {} {}{}{}{}{}", builder.identifier, builder.version, author, extra,
             builder.description.empty() ? StringView() : StringView(": "), builder.description);
}

}  // namespace

Runtime* start_up() {
  record_link();
  if (!link_usable()) return nullptr;
  const ModDefinition& mod = kModDefinition;
  ModSlot slot = mod_slot();
  Vec<String> messages;

  StringView embedded = embedded_text();
  ParsedConfig host_config = parse_config(utf8_valid(embedded) ? embedded : StringView());
  add_config_error_messages(messages, kEmbeddedConfigSource, host_config);
  Vec<ConfigEntry> merged = move(host_config.entries);

  Optional<String> framework_file = read_file_limited(game_path(kFrameworkFileName), kFrameworkFileLimit);
  if (framework_file) append_entries(merged, parse_file(*framework_file, kFrameworkFileName, messages).entries);

  FrameworkSettingsRead framework = read_framework_settings(merged);
  append_messages(messages, move(framework.messages));
  append_messages(messages, check_sections(merged));

  WideString log_path = slot.count > 1 ? game_path(format("mods\\{}.log", mod.identifier)) : game_path("drelk.log");
  open_log(log_path.data(), framework.settings.log_file != 0);
  log_format("DRelk 0.2.21 running {} {} (mod {} of {}); game timestamp {:#010x}", mod.identifier, mod.version,
             static_cast<u16>(slot.index + 1), slot.count, read_shared(DRELK_LINK.game_timestamp));
  log_format("config: embedded {} bytes, {} {}", embedded.size(), kFrameworkFileName,
             framework_file ? StringView("read") : StringView("not found"));

  if (framework.settings.enabled == 0) {
    log_message("drelk.enabled = false: not running any actions");
    return nullptr;
  }

  SavedSettings saved;
  if (Optional<String> settings_file = read_mod_file(mod.identifier, kSettingsFileName)) {
    saved = read_saved_settings(parse_file(*settings_file, kSettingsFileName, messages));
    append_messages(messages, move(saved.messages));
  }
  if (!saved.entries.empty()) {
    log_format("config: {} saved setting(s) read from mods\\{}\\{}", saved.entries.size(), mod.identifier,
               kSettingsFileName);
  }
  append_entries(merged, move(saved.entries));

  ModBuilder builder(mod.identifier, mod.version, merged);
  mod.register_mod(builder);
  log_mod_line(builder);

  Registry& registry = builder.registry;
  registry.bind_hotkeys(merged, slot.count);
  append_messages(messages, move(registry.messages));
  for (const String& message : messages) log_format("config: {}", message);
  registry.describe_actions();

  u32 home = host::current_thread_id();
  log_format("running actions on thread {} (the thread of the first cheat-input call)", home);

  Runtime* runtime = create<Runtime>();
  runtime->identifier = move(builder.identifier);
  runtime->version = move(builder.version);
  runtime->mod_index = slot.index;
  runtime->mod_count = slot.count;
  runtime->home_thread = home;
  runtime->settings = framework.settings;
  runtime->unload_hooks = move(builder.unload_hooks);
  if (registry.menu) {
    MenuState& menu = runtime->menu.emplace();
    menu.action_index = registry.menu->action_index;
    menu.object = move(registry.menu->object);
    registry.menu.reset();
  }
  runtime->registry = move(registry);
  {
    auto shared = runtime->shared.borrow_mut();
    shared->profiler.profile_ms = framework.settings.profile_ms;
    shared->profiler.profile_actions = framework.settings.profile_actions != 0;
  }
  export_table() = move(builder.exports);
  runtime->shared.borrow_mut()->bus = join_bus(runtime->identifier, runtime->version);
  return runtime;
}

}  // namespace drelk
