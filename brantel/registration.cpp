// What the mod registers: its menu with seven rows and two presets, the
// action that switches everything off, the unload hook and the timer that
// applies the start-up settings; and apply_settings, through which every
// change of settings passes.
#include "brantel/registration.h"

#include "brantel/balance.h"
#include "brantel/start_settings.h"

using namespace drelk;

namespace brantel {
namespace {

constexpr HotkeyCombo kMenuHotkey{.ctrl = true, .shift = true, .key = key::F9};
constexpr HotkeyCombo kRestoreDefaultsHotkey{.ctrl = true, .shift = true, .key = key::F8};

// The order is not by size: the presets refer to these places, kBalanced to index 1 (120 m and 185
// m) and kMoreFrames to index 2 (85 m and 130 m), so moving a value changes a preset. Index 0 has
// to stay 0, which radius_text shows as off.
constexpr u16 kPedRadii[kRadiusChoices] = {0, 120, 85, 175};
constexpr u16 kCarRadii[kRadiusChoices] = {0, 185, 130, 260};

constexpr u32 kPageTag = 1;

u16 radius(const u16 (&choices)[kRadiusChoices], u64 index) {
  if (index >= kRadiusChoices) index_out_of_bounds(DRELK_HERE, kRadiusChoices, index);
  return choices[index];
}

// The callback holds its own reference to the state and reads the settings at each pass, so a
// changed radius needs no new timer. The next pass is counted from this one: run at 10,020 ms, it
// is due again at 11,520 ms, and a late pass delays the following ones instead of bunching them.
TimerCallback removal_timer(const BalanceState& state) {
  return TimerCallback::from([state](TickContext&, u64 now_ms) {
    auto balance = state->borrow_mut();
    run_removal_pass(*balance);
    return TimerResult{true, now_ms + kRemovalPeriodMs};
  });
}

// Applies the start-up settings once, in the first tick (they need the game),
// as choosing them in the menu would; a failure is one line, as there.
TimerCallback start_timer(const BalanceState& state, BalanceSettings wanted) {
  return TimerCallback::from([state, wanted](TickContext& context, u64) {
    // No borrow may be held here, since apply_settings takes the mutable one itself.
    ErrorOr<void> applied = apply_settings(state, wanted, context);
    if (applied.is_error()) log_format("Brantel: start-up settings: {}", applied.release_error().message());
    return TimerResult{false, 0};
  });
}

// Starts the timer when a radius is on, cancels it when both are off.
void keep_timer(const BalanceState& state, Balance& balance, TickContext& context) {
  // Works on the balance that apply_settings has already borrowed; `state` is there just to be
  // handed to a new timer. Going from one radius to another changes nothing here, because the
  // timer is already scheduled.
  bool wanted = balance.settings.ped_radius_index != 0 || balance.settings.car_radius_index != 0;
  if (!wanted && balance.timer_scheduled) {
    // timer_id has a meaning only while timer_scheduled is true, so the two change together.
    context.cancel(balance.timer_id);
    balance.timer_scheduled = false;
  } else if (wanted && !balance.timer_scheduled) {
    balance.timer_id = context.schedule(context.now_ms + kRemovalPeriodMs, removal_timer(state));
    balance.timer_scheduled = true;
  }
}

String radius_text(const Texts& texts, u16 metres) {
  return metres == 0 ? String::from(texts.radius_off()) : format(texts.radius_from(), metres);
}

// The value a row shows on the right, empty for most rows.
String row_value(const Balance& balance, const Texts& t, u64 row) {
  const BalanceSettings& s = balance.settings;
  if (row == kPedRow) return radius_text(t, ped_radius_m(s.ped_radius_index));
  if (row == kCarRow) return radius_text(t, car_radius_m(s.car_radius_index));
  if (row == kCounterRow) return format(t.removed(), balance.peds_removed, balance.cars_removed);
  return {};
}

Vec<MenuRow> build_rows(const Balance& balance, const Texts& texts) {
  Vec<MenuRow> rows;
  // The index is at once the row's place on the page, the key to its texts and the number that
  // settings_for compares with event.row, so the order of the enum Row decides all three.
  for (u64 i = 0; i < kRowCount; ++i) {
    RowKind kind = i != kTrafficCapRow            ? RowKind::Entry
                   : balance.settings.traffic_cap ? RowKind::SwitchOn
                                                  : RowKind::SwitchOff;
    rows.push(MenuRow{String::from(texts.label(i)), row_value(balance, texts, i), String::from(texts.help(i)), kind});
  }
  return rows;
}

MenuPage build_page(const BalanceState& state, const Texts& texts) {
  MenuPage page;
  page.title = String::from("Brantel");
  page.tag = kPageTag;
  page.rows = build_rows(*state->borrow(), texts);
  return page;
}

// The settings an event asks for; none for the events that change nothing.
Optional<BalanceSettings> settings_for(const MenuEvent& event, BalanceSettings current) {
  if (event.kind == MenuEvent::Kind::Switched) {
    // A switch event carries the state wanted, so it sets the cap instead of toggling it.
    if (event.row != kTrafficCapRow) return none;
    current.traffic_cap = event.new_state != 0;
    return current;
  }
  switch (event.row) {
    case kBalancedRow:
      // A preset replaces the whole settings: going from kMoreFrames to kBalanced also lifts the
      // traffic cap.
      return kBalanced;
    case kMoreFramesRow:
      return kMoreFrames;
    case kPedRow:
      // Steps through the table and wraps: off, 120 m, 85 m, 175 m, then (3 + 1) % 4 = 0, off
      // again.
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

// The counter row passes although settings_for has nothing for it: choosing it just rebuilds the
// rows with fresh counts. It is the last row, so the comparison also turns away row numbers beyond
// the page.
bool changes_rows(const MenuEvent& event) {
  if (event.kind == MenuEvent::Kind::Switched) return event.row == kTrafficCapRow;
  return event.row <= kCounterRow && event.row != kTrafficCapRow;
}

ErrorOr<void> handle_event(const BalanceState& state, const Texts& texts, const MenuEvent& event, TickContext& context,
                           Vec<MenuPage>& pages) {
  if (!changes_rows(event)) return {};
  // The borrow ends with this statement, before apply_settings borrows the state mutably.
  Optional<BalanceSettings> wanted = settings_for(event, state->borrow()->settings);
  ErrorOr<void> result;
  if (wanted) result = apply_settings(state, *wanted, context);
  // Rebuilt after a failure too, so that the rows show the settings in force and not the ones
  // asked for.
  if (!pages.empty()) set_rows(pages.last(), build_rows(*state->borrow(), texts));
  return result;
}

ErrorOr<void> restore_defaults(const BalanceState& state, const Texts& texts, TickContext& context) {
  TRY(apply_settings(state, kAllOff, context));
  // By now everything is off; this error tells only that the notice could not be shown.
  if (!show_notice(texts.notice())) return ModError(ModErrorKind::NotInGame);
  return {};
}

}  // namespace

u16 ped_radius_m(u64 index) { return radius(kPedRadii, index); }
u16 car_radius_m(u64 index) { return radius(kCarRadii, index); }

// The caller must hold no borrow of the state. The caps come first because they can fail: TRY then
// returns with the stored settings and the timer as they were.
ErrorOr<void> apply_settings(const BalanceState& state, BalanceSettings settings, TickContext& context) {
  auto balance = state->borrow_mut();
  if (settings.traffic_cap != balance->settings.traffic_cap) TRY(set_traffic_caps(settings.traffic_cap));
  // Stored before keep_timer, which decides by the stored radii.
  balance->settings = settings;
  keep_timer(state, *balance, context);
  log_format("Brantel: peds={}m, cars={}m, traffic cap={}", ped_radius_m(settings.ped_radius_index),
             car_radius_m(settings.car_radius_index), settings.traffic_cap);
  return {};
}

void register_mod(ModBuilder& builder) {
  BalanceState state = BalanceState::make();
  StartSettings start = read_start_settings(builder);
  // Points to a table that lives as long as the program, so the callbacks can keep the bare
  // pointer.
  const Texts* texts = start.texts;
  builder.set_description("Abstand fuer Passanten und Autos, optional weniger neuer Verkehr");
  MenuObject menu{
      PageBuilder::from([state, texts](TickContext&) -> ErrorOr<MenuPage> { return build_page(state, *texts); }),
      EventHandler::from([state, texts](const MenuEvent& event, TickContext& context, Vec<MenuPage>& pages) {
        return handle_event(state, *texts, event, context, pages);
      }),
  };
  builder.register_menu(move(menu), kMenuHotkey);
  builder.register_action(
      "restore_defaults", kRestoreDefaultsHotkey,
      ActionCallback::from([state, texts](TickContext& context) { return restore_defaults(state, *texts, context); }));
  // Taking the same path as the menu lifts the caps if they are on and cancels the removal timer.
  builder.add_unload_hook(
      UnloadHook::from([state](TickContext& context) { return apply_settings(state, kAllOff, context); }));
  // Without a readable balance setting there is no start timer, and the state keeps its defaults,
  // everything off.
  if (start.balance) builder.add_start_timer(start_timer(state, *start.balance));
}

}  // namespace brantel

namespace drelk {
constinit const ModDefinition kModDefinition = {brantel::kModId, brantel::kModVersion, &brantel::register_mod};
}  // namespace drelk
