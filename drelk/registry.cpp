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

}  // namespace

void Registry::register_action(StringView name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback) {
  if (!is_action_name(name)) {
    messages.push(format("action name `{}` is not lower-case letters, digits and `_`; not registered", name));
    return;
  }
  usize at = place_by_name(*this, name);
  if (at < by_name.size() && actions[by_name[at]].name == name) {
    messages.push(format("action `{}` registered twice; keeping the first", name));
    return;
  }
  by_name.insert(at, static_cast<u32>(actions.size()));
  actions.push(ActionRecord{String::from(name), move(callback), default_hotkey, none, false, none});
}

void Registry::register_menu(MenuObject object, Optional<HotkeyCombo> default_hotkey) {
  if (menu) {
    messages.push(String::from("a second menu was registered; keeping the first"));
    return;
  }
  usize before = actions.size();
  register_action(kMenuActionName, default_hotkey, ActionCallback::from(do_nothing));
  if (actions.size() == before) return;
  menu.emplace(RegisteredMenu{before, move(object)});
}

void Registry::bind_hotkeys(const Vec<ConfigEntry>& merged, u32 mod_count) {
  Vec<SectionEntry> keys = section_entries(merged, kKeysSection);
  for (ActionRecord& action : actions) {
    Optional<HotkeyCombo> bound = action.default_hotkey;
    for (const SectionEntry& entry : keys) {
      if (entry.key != action.name.view()) continue;
      ParsedBinding parsed = parse_binding(entry.value);
      if (parsed.kind == BindingKind::Combo) {
        bound = parsed.combo;
      } else if (parsed.kind == BindingKind::Unbound) {
        bound = none;
      } else {
        messages.push(format("`keys.{}` = {}: {}; keeping the default", action.name, entry.value,
                             binding_error_text(parsed.error)));
      }
      break;
    }
    action.hotkey = bound;
    action.held = false;
    action.last_release = none;
  }
  if (mod_count == 1) {
    for (const SectionEntry& entry : keys) {
      if (!find_action(entry.key)) messages.push(format("`keys.{}`: no action has that name", entry.key));
    }
  }
  for (usize i = 0; i < actions.size(); ++i) {
    for (usize j = i + 1; j < actions.size(); ++j) {
      const Optional<HotkeyCombo>& first = actions[i].hotkey;
      const Optional<HotkeyCombo>& second = actions[j].hotkey;
      if (first && second && *first == *second) {
        messages.push(format("`{}` and `{}` share a hotkey; both will run", actions[i].name, actions[j].name));
      }
    }
  }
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
