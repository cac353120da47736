#pragma once
// What the player reads: the menu's rows with their help texts, the rows'
// values and the notice; one table per language, German the default.
#include "include/drelk/drelk.h"

namespace brantel {

using drelk::StringView;

// The rows of the menu's page, top to bottom.
enum Row : u64 { kBalancedRow, kMoreFramesRow, kPedRow, kCarRow, kTrafficCapRow, kAllOffRow, kCounterRow, kRowCount };

// A language's texts, packed: each after a byte of its length, in the order
// of the accessors below (each row's label, then its help).
struct Texts {
  const char* packed;

  StringView text(u64 index) const;
  StringView language() const { return text(0); }  // the value of the setting `language` that picks it
  StringView label(u64 row) const { return text(1 + 2 * row); }
  StringView help(u64 row) const { return text(2 + 2 * row); }        // shown while the row is selected
  StringView radius_off() const { return text(1 + 2 * kRowCount); }   // a radius row's value while it is off
  StringView radius_from() const { return text(2 + 2 * kRowCount); }  // ... while it is on, `{}` the metres
  StringView removed() const { return text(3 + 2 * kRowCount); }  // the counter row's value, `{}` the peds and the cars
  StringView notice() const { return text(4 + 2 * kRowCount); }   // shown when restore_defaults switches everything off
};
inline constexpr u64 kTextCount = 5 + 2 * kRowCount;

extern const Texts kGermanTexts;
extern const Texts kEnglishTexts;
// Every language, the default first.
inline constexpr u64 kLanguageCount = 2;
extern const Texts* const kLanguages[kLanguageCount];

}  // namespace brantel
