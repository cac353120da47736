// Brantel's settings in [mod.drelk_brantel]: the choices the game starts with
// and the menu's language. Like the menu's choices they are never written back.
#include "brantel/start_settings.h"

namespace brantel {
namespace {

constexpr StringView kSection = "mod.drelk_brantel";
constexpr StringView kOffWord = "off";

// The keys in the order they take effect: the preset before its parts.
enum Key : u64 { kPresetKey, kPedsKey, kCarsKey, kTrafficCapKey, kLanguageKey, kKeyCount };
constexpr StringView kKeyNames[] = {"preset", "peds", "cars", "traffic_cap", "language"};
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == kKeyCount);

bool named(StringView value, StringView name) { return equals_ignoring_ascii_case(value, name); }

// "off", or a preset's name in any language: the label of its row.
Optional<BalanceSettings> read_preset(StringView value) {
  if (named(value, kOffWord)) return kAllOff;
  for (const Texts* texts : kLanguages) {
    if (named(value, texts->label(kBalancedRow))) return kBalanced;
    if (named(value, texts->label(kMoreFramesRow))) return kMoreFrames;
  }
  return none;
}

// "off", or one of the radii `metres` gives, in metres.
Optional<u64> read_radius(StringView value, u16 (*metres)(u64)) {
  if (named(value, kOffWord)) return u64(0);
  Optional<u64> number = parse_u64(value);
  for (u64 choice = 1; number && choice < kRadiusChoices; ++choice) {
    if (*number == metres(choice)) return choice;
  }
  return none;
}

Optional<const Texts*> read_language(StringView value) {
  for (const Texts* texts : kLanguages) {
    if (named(value, texts->language())) return texts;
  }
  return none;
}

// Stores a value that was read; false when there is none.
template <typename T>
bool take(Optional<T> read, T& into) {
  if (read) into = *read;
  return read.has_value();
}

bool read_balance(Key key, StringView value, BalanceSettings& balance) {
  switch (key) {
    case kPresetKey:
      return take(read_preset(value), balance);
    case kPedsKey:
      return take(read_radius(value, ped_radius_m), balance.ped_radius_index);
    case kCarsKey:
      return take(read_radius(value, car_radius_m), balance.car_radius_index);
    default:
      return take(parse_bool(value), balance.traffic_cap);
  }
}

// Sets the key's part of `settings` from `value`; false when `value` is no value of the key.
bool read(Key key, StringView value, StartSettings& settings) {
  if (key == kLanguageKey) return take(read_language(value), settings.texts);
  BalanceSettings balance = settings.balance.value_or(kAllOff);
  if (!read_balance(key, value, balance)) return false;
  settings.balance = balance;
  return true;
}

}  // namespace

StartSettings read_start_settings(ModBuilder& builder) {
  Optional<SectionEntry> entries[kKeyCount];
  for (const SectionEntry& entry : section_entries(builder.configuration, kSection)) {
    u64 key = 0;
    while (key < kKeyCount && entry.key != kKeyNames[key]) ++key;
    if (key < kKeyCount) {
      entries[key] = entry;
    } else {
      builder.report_unknown_setting(entry);
    }
  }
  StartSettings settings;
  for (u64 key = 0; key < kKeyCount; ++key) {
    if (entries[key] && !read(Key(key), entries[key]->value, settings)) builder.report_bad_value(*entries[key]);
  }
  return settings;
}

}  // namespace brantel
