#pragma once
// What the player reads: the menu's rows with their help texts, the rows'
// values and the notice; one table per language, German the default.
#include "include/drelk/drelk.h"

namespace brantel {

using drelk::StringView;

// A row's label and the help shown while it is selected.
struct RowTexts {
  StringView label;
  StringView help;
};

// The rows of the menu's page, top to bottom.
enum Row : u64 { kBalancedRow, kMoreFramesRow, kPedRow, kCarRow, kTrafficCapRow, kAllOffRow, kCounterRow, kRowCount };

struct Texts {
  StringView language;  // the value of the setting `language` that picks it
  RowTexts rows[kRowCount];
  StringView radius_off;   // a radius row's value while it is off
  StringView radius_from;  // ... while it is on, `{}` the metres
  StringView removed;      // the counter row's value, `{}` the peds and the cars
  StringView notice;       // shown when restore_defaults switches everything off
};

extern const Texts kGermanTexts;
extern const Texts kEnglishTexts;
// Every language, the default first.
inline constexpr u64 kLanguageCount = 2;
extern const Texts* const kLanguages[kLanguageCount];

}  // namespace brantel
