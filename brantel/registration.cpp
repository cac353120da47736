// What the mod registers: its menu with seven rows and two presets, the
// action that switches everything off, and the unload hook; and
// apply_settings, through which every change of settings passes.
#include "brantel/registration.h"

#include "brantel/balance.h"

using namespace drelk;

namespace brantel {
namespace {

constexpr HotkeyCombo kMenuHotkey{.ctrl = true, .shift = true, .key = key::F9};
constexpr HotkeyCombo kRestoreDefaultsHotkey{.ctrl = true, .shift = true, .key = key::F8};

constexpr u16 kPedRadii[kRadiusChoices] = {0, 120, 85, 175};
constexpr u16 kCarRadii[kRadiusChoices] = {0, 185, 130, 260};

constexpr u32 kPageTag = 1;

enum Row : u64 { kBalancedRow, kMoreFramesRow, kPedRow, kCarRow, kTrafficCapRow, kAllOffRow, kCounterRow };

u16 radius(const u16 (&choices)[kRadiusChoices], u64 index) {
  if (index >= kRadiusChoices) index_out_of_bounds(DRELK_HERE, kRadiusChoices, index);
  return choices[index];
}

TimerCallback removal_timer(const BalanceState& state) {
  return TimerCallback::from([state](TickContext&, u64 now_ms) {
    auto balance = state->borrow_mut();
    run_removal_pass(*balance);
    return TimerResult{true, now_ms + kRemovalPeriodMs};
  });
}

// Starts the timer when a radius is on, cancels it when both are off.
void keep_timer(const BalanceState& state, Balance& balance, TickContext& context) {
  bool wanted = balance.settings.ped_radius_index != 0 || balance.settings.car_radius_index != 0;
  if (!wanted && balance.timer_scheduled) {
    context.cancel(balance.timer_id);
    balance.timer_scheduled = false;
  } else if (wanted && !balance.timer_scheduled) {
    balance.timer_id = context.schedule(context.now_ms + kRemovalPeriodMs, removal_timer(state));
    balance.timer_scheduled = true;
  }
}

String radius_text(u16 metres) { return metres == 0 ? String::from("Aus") : format("Ab {} m", metres); }

MenuRow row(StringView label, String value, StringView help, RowKind kind = RowKind::Entry) {
  return MenuRow{String::from(label), move(value), String::from(help), kind};
}

Vec<MenuRow> build_rows(const Balance& balance) {
  const BalanceSettings& s = balance.settings;
  Vec<MenuRow> rows;
  rows.push(row("Ausgewogen", {}, "Passanten ab 120 m, Autos ab 185 m, normaler neuer Verkehr."));
  rows.push(row("Mehr FPS", {}, "Passanten ab 85 m, Autos ab 130 m, weniger neuer Verkehr."));
  rows.push(row("Entfernte Passanten", radius_text(ped_radius_m(s.ped_radius_index)),
                "Enter wechselt den Radius. Schont NPCs in Fahrzeugen."));
  rows.push(row("Entfernte Autos", radius_text(car_radius_m(s.car_radius_index)),
                "Enter wechselt den Radius. Schont dein Auto und Missionsfahrzeuge."));
  rows.push(row("Weniger neue Autos", {}, "Begrenzt neuen fliessenden Verkehr auf 65 % und parkende Autos auf 50 %.",
                s.traffic_cap ? RowKind::SwitchOn : RowKind::SwitchOff));
  rows.push(row("Alles ausschalten", {}, "Das Spiel baut den normalen Verkehr nach und nach wieder auf."));
  rows.push(row("Entfernt seit Spielstart", format("{} NPCs / {} Autos", balance.peds_removed, balance.cars_removed),
                "Enter aktualisiert den Zaehler. Die Zahl ist kein FPS-Messwert."));
  return rows;
}

MenuPage build_page(const BalanceState& state) {
  MenuPage page;
  page.title = String::from("Brantel");
  page.tag = kPageTag;
  page.rows = build_rows(*state->borrow());
  return page;
}

// The settings an event asks for; none for the events that change nothing.
Optional<BalanceSettings> settings_for(const MenuEvent& event, BalanceSettings current) {
  if (event.kind == MenuEvent::Kind::Switched) {
    if (event.row != kTrafficCapRow) return none;
    current.traffic_cap = event.new_state != 0;
    return current;
  }
  switch (event.row) {
    case kBalancedRow:
      return kBalanced;
    case kMoreFramesRow:
      return kMoreFrames;
    case kPedRow:
      current.ped_radius_index = (current.ped_radius_index + 1) % kRadiusChoices;
      return current;
    case kCarRow:
      current.car_radius_index = (current.car_radius_index + 1) % kRadiusChoices;
      return current;
    case kAllOffRow:
      return kAllOff;
    default:
      return none;
  }
}

bool changes_rows(const MenuEvent& event) {
  if (event.kind == MenuEvent::Kind::Switched) return event.row == kTrafficCapRow;
  return event.row <= kCounterRow && event.row != kTrafficCapRow;
}

ErrorOr<void> handle_event(const BalanceState& state, const MenuEvent& event, TickContext& context,
                           Vec<MenuPage>& pages) {
  if (!changes_rows(event)) return {};
  Optional<BalanceSettings> wanted = settings_for(event, state->borrow()->settings);
  ErrorOr<void> result;
  if (wanted) result = apply_settings(state, *wanted, context);
  if (!pages.empty()) set_rows(pages.last(), build_rows(*state->borrow()));
  return result;
}

ErrorOr<void> restore_defaults(const BalanceState& state, TickContext& context) {
  TRY(apply_settings(state, kAllOff, context));
  if (!show_notice("Brantel aus: normale Bevoelkerung")) return ModError(ModErrorKind::NotInGame);
  return {};
}

}  // namespace

u16 ped_radius_m(u64 index) { return radius(kPedRadii, index); }
u16 car_radius_m(u64 index) { return radius(kCarRadii, index); }

ErrorOr<void> apply_settings(const BalanceState& state, BalanceSettings settings, TickContext& context) {
  auto balance = state->borrow_mut();
  if (settings.traffic_cap != balance->settings.traffic_cap) TRY(set_traffic_caps(settings.traffic_cap));
  balance->settings = settings;
  keep_timer(state, *balance, context);
  log_format("Brantel: peds={}m, cars={}m, traffic cap={}", ped_radius_m(settings.ped_radius_index),
             car_radius_m(settings.car_radius_index), settings.traffic_cap);
  return {};
}

void register_mod(ModBuilder& builder) {
  BalanceState state = BalanceState::make();
  builder.set_description("Abstand fuer Passanten und Autos, optional weniger neuer Verkehr");
  MenuObject menu{
      PageBuilder::from([state](TickContext&) -> ErrorOr<MenuPage> { return build_page(state); }),
      EventHandler::from([state](const MenuEvent& event, TickContext& context, Vec<MenuPage>& pages) {
        return handle_event(state, event, context, pages);
      }),
  };
  builder.register_menu(move(menu), kMenuHotkey);
  builder.register_action(
      "restore_defaults", kRestoreDefaultsHotkey,
      ActionCallback::from([state](TickContext& context) { return restore_defaults(state, context); }));
  builder.add_unload_hook(
      UnloadHook::from([state](TickContext& context) { return apply_settings(state, kAllOff, context); }));
}

}  // namespace brantel

namespace drelk {
constinit const ModDefinition kModDefinition = {brantel::kModId, brantel::kModVersion, &brantel::register_mod};
}  // namespace drelk
