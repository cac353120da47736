#include "drelk/registry.h"

#include "drelk-rt/base/sort.h"
#include "drelk-rt/log.h"
#include "drelk/settings.h"

namespace drelk {
namespace {

bool is_action_name(StringView name) {
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

ErrorOr<void> do_nothing(TickContext&) { return {}; }

// The first place in `by_name` whose action's name is not below `name`.
usize place_by_name(const Registry& registry, StringView name) {
  return lower_bound(registry.by_name.size(),
                     [&](usize at) { return registry.actions[registry.by_name[at]].name.view().compare(name) < 0; });
}

// Whether `a` comes before `b` byte by byte (as StringView::compare orders
// them), eight bytes at a time: action names often share a long start. The
// byte swap turns a little-endian load (both targets) into that order.
bool name_before(StringView a, StringView b) {
  usize common = min(a.size(), b.size());
  usize at = 0;
  for (; at + 8 <= common; at += 8) {
    u64 first, second;
    __builtin_memcpy(&first, a.data() + at, 8);
    __builtin_memcpy(&second, b.data() + at, 8);
    if (first != second) return __builtin_bswap64(first) < __builtin_bswap64(second);
  }
  for (; at < common; ++at) {
    if (a[at] != b[at]) return static_cast<u8>(a[at]) < static_cast<u8>(b[at]);
  }
  return a.size() < b.size();
}

// Whether the registry keeps no more texts of messages, only counts them.
bool messages_full(const Registry& registry) { return registry.messages.size() >= registry.kept_messages; }

// A message of the registry: its text, or a count once the texts are full.
void note_arguments(Registry& registry, StringView format, const FormatArg* args, usize count) {
  if (messages_full(registry)) {
    ++registry.messages_left_out;
    return;
  }
  registry.messages.push(format_arguments(format, args, count));
}

template <class... Args>
void note(Registry& registry, StringView format, const Args&... args) {
  const auto list = format_arg_list(args...);
  note_arguments(registry, format, list.data(), sizeof...(Args));
}

// A place in no list.
constexpr u32 kNowhere = ~u32(0);

// The number of an action's combination; kCombinationNumbers when unbound.
u32 number_of(const ActionRecord& action) {
  return action.hotkey ? combination_number(action.hotkey.value_or(HotkeyCombo{})) : u32(kCombinationNumbers);
}

// Each pair of actions bound to the same combination, in the order of the
// first action and then of the second: the actions are grouped by the number
// of their combination (a counting sort), each group in the order of the
// actions, and every bound action pairs with the ones after it in its group.
// Once the messages are full, an action's pairs are only counted. (Plain
// pointers into the lists: the places are all within them by construction.)
void report_shared_hotkeys(Registry& registry) {
  const ActionRecord* actions = registry.actions.data();
  u32 count = static_cast<u32>(registry.actions.size());
  // Per number: where its group begins, then the place of its next action to
  // pair; and first the group's size, then where the group is filled up to.
  Vec<u32> begins = Vec<u32>::filled(kCombinationNumbers + 1, 0);
  Vec<u32> ends = Vec<u32>::filled(kCombinationNumbers + 1, 0);
  u32* begin = begins.data();
  u32* end = ends.data();
  for (u32 i = 0; i < count; ++i) ++end[number_of(actions[i])];
  u32 placed = 0;
  for (usize number = 0; number <= kCombinationNumbers; ++number) {
    begin[number] = placed;
    placed += end[number];
    end[number] = begin[number];
  }
  Vec<u32> groups = Vec<u32>::filled(count, 0);
  u32* grouped = groups.data();
  for (u32 i = 0; i < count; ++i) grouped[end[number_of(actions[i])]++] = i;
  for (u32 i = 0; i < count; ++i) {
    u32 number = number_of(actions[i]);
    if (number == kCombinationNumbers) continue;
    for (u32 later = ++begin[number]; later < end[number]; ++later) {
      if (messages_full(registry)) {
        registry.messages_left_out += end[number] - later;
        break;
      }
      note(registry, "`{}` and `{}` share a hotkey; both will run", actions[i].name, actions[grouped[later]].name);
    }
  }
}

}  // namespace

void Registry::register_action(StringView name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback) {
  register_action(String::from(name), move(default_hotkey), move(callback));
}

void Registry::register_action(String name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback) {
  if (!is_action_name(name)) {
    note(*this, "action name `{}` is not lower-case letters, digits and `_`; not registered", name);
    return;
  }
  // The index holds the names of the actions, in their order.
  u32 place = static_cast<u32>(actions.size());
  if (names.find_or_add(names.hash(0, name), [&](u32 at) { return actions[at].name == name.view(); }) != place) {
    note(*this, "action `{}` registered twice; keeping the first", name);
    return;
  }
  actions.push(ActionRecord{move(name), move(callback), move(default_hotkey), none, false, none});
}

void Registry::register_menu(MenuObject object, Optional<HotkeyCombo> default_hotkey) {
  if (menu) {
    note(*this, "a second menu was registered; keeping the first");
    return;
  }
  usize before = actions.size();
  register_action(kMenuActionName, move(default_hotkey), ActionCallback::from(do_nothing));
  if (actions.size() == before) return;
  menu.emplace(RegisteredMenu{before, move(object)});
}

void Registry::order_names() {
  by_name.clear();
  by_name.reserve(actions.size());
  for (u32 i = 0; i < actions.size(); ++i) by_name.push(i);
  const ActionRecord* record = actions.data();
  merge_sort(by_name, [record](u32 a, u32 b) { return name_before(record[a].name, record[b].name); });
}

namespace {

// The action a setting of the configuration binds: a sub-key of `[keys]` is
// an action's name only without a dot.
Optional<u64> bound_action(const Registry& registry, const Setting& setting) {
  return setting.section == kKeysSection ? registry.find_action(setting.key) : none;
}

}  // namespace

void Registry::bind_hotkeys(const Configuration& configuration, u32 mod_count) {
  order_names();
  // The setting of each action, if it has one; each full key is there once.
  Vec<u32> settings = Vec<u32>::filled(actions.size(), kNowhere);
  u32* setting_of = settings.data();
  usize unbound = 0;  // the settings of `[keys]` that no action has
  SectionSet keys = configuration.sections_in(kKeysSection);
  for (usize i = configuration.next_in(0, keys); i < configuration.size(); i = configuration.next_in(i + 1, keys)) {
    if (Optional<u64> action = bound_action(*this, configuration[i])) {
      setting_of[action.value_or(0)] = static_cast<u32>(i);
    } else {
      ++unbound;
    }
  }
  for (u32 i = 0; i < actions.size(); ++i) {
    ActionRecord& action = actions[i];
    Optional<HotkeyCombo> bound = action.default_hotkey;
    if (setting_of[i] != kNowhere) {
      StringView value = configuration[setting_of[i]].value;
      ParsedBinding parsed = parse_binding(value);
      if (parsed.kind == BindingKind::Combo) {
        bound = parsed.combo;
      } else if (parsed.kind == BindingKind::Unbound) {
        bound = none;
      } else {
        note(*this, "`keys.{}` = {}: {}; keeping the default", action.name, value, binding_error_text(parsed.error));
      }
    }
    action.hotkey = bound;
    action.held = false;
    action.last_release = none;
  }
  if (mod_count == 1) {
    // Once the messages are full the rest are counted without looking.
    for (usize i = configuration.next_in(0, keys); i < configuration.size() && unbound != 0 && !messages_full(*this);
         i = configuration.next_in(i + 1, keys)) {
      Setting setting = configuration[i];
      if (bound_action(*this, setting)) continue;
      note(*this, "`{}.{}`: no action has that name", setting.section, setting.key);
      --unbound;
    }
    messages_left_out += unbound;
  }
  report_shared_hotkeys(*this);
}

Optional<u64> Registry::find_action(StringView name) const {
  usize at = place_by_name(*this, name);
  if (at == by_name.size() || !(actions[by_name[at]].name == name)) return none;
  return u64(by_name[at]);
}

void Registry::describe_actions() const {
  for (const ActionRecord& action : actions) {
    if (action.hotkey) {
      char binding[kLongestBinding];
      Writer out(binding, sizeof binding);
      write_binding(out, *action.hotkey);
      log_format("action `{}` on {}", action.name, StringView(binding, out.size()));
    } else {
      log_format("action `{}` (unbound)", action.name);
    }
  }
}

}  // namespace drelk
