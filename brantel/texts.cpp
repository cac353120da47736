/*
 * Builds one block of bytes per language while compiling and finds a text in it by walking over
 * the lengths. pack joins the literals in the order given, and a Texts object is no more than a
 * pointer to such a block. The accessors turn a row or a purpose into an index for Texts::text, so
 * the order of the literals is what ties a text to its meaning.
 */
#include "brantel/texts.h"

namespace brantel {
namespace {

template <usize Size>
struct Packed {
  char bytes[Size];
};

// The texts, each after a byte of its length; a length takes the place of a
// literal's NUL, so the table is no larger than its texts.
template <usize... Sizes>
consteval Packed<(Sizes + ...)> pack(const char (&... texts)[Sizes]) {
  // With seven rows that is 5 + 2 * 7 = 19 texts. The check counts them but cannot notice two that
  // are swapped.
  static_assert(sizeof...(Sizes) == kTextCount, "one text for each accessor of Texts");
  static_assert(((Sizes - 1 <= 0xFF) && ...), "a text longer than its length byte holds");
  Packed<(Sizes + ...)> packed{};
  usize at = 0;
  // `size` leaves out the NUL: "de", an array of three chars, becomes the bytes 2, 'd', 'e'.
  auto put = [&](const char* text, usize size) {
    packed.bytes[at++] = static_cast<char>(size);
    for (usize i = 0; i < size; ++i) packed.bytes[at++] = text[i];
  };
  (put(texts, Sizes - 1), ...);
  return packed;
}

// The metres and percentages repeat kPedRadii, kCarRadii and the densities in caps.cpp, so they
// change together. The preset labels are also the names read_preset accepts in the settings.
constinit const auto kGerman =
    pack("de",                                                                                              //
         "Ausgewogen", "Passanten ab 120 m, Autos ab 185 m, normaler neuer Verkehr.",                       //
         "Mehr FPS", "Passanten ab 85 m, Autos ab 130 m, weniger neuer Verkehr.",                           //
         "Entfernte Passanten", "Enter wechselt den Radius. Schont NPCs in Fahrzeugen.",                    //
         "Entfernte Autos", "Enter wechselt den Radius. Schont dein Auto und Missionsfahrzeuge.",           //
         "Weniger neue Autos", "Begrenzt neuen fliessenden Verkehr auf 65 % und parkende Autos auf 50 %.",  //
         "Alles ausschalten", "Das Spiel baut den normalen Verkehr nach und nach wieder auf.",              //
         "Entfernt seit Spielstart", "Enter aktualisiert den Zaehler. Die Zahl ist kein FPS-Messwert.",     //
         "Aus", "Ab {} m", "{} NPCs / {} Autos", "Brantel aus: normale Bevoelkerung");

constinit const auto kEnglish =
    pack("en",                                                                                      //
         "Balanced", "Pedestrians from 120 m, cars from 185 m, normal new traffic.",                //
         "More FPS", "Pedestrians from 85 m, cars from 130 m, less new traffic.",                   //
         "Distant pedestrians", "Enter changes the radius. Spares NPCs in vehicles.",               //
         "Distant cars", "Enter changes the radius. Spares your car and mission vehicles.",         //
         "Fewer new cars", "Caps new moving traffic at 65 % and parked cars at 50 %.",              //
         "Switch everything off", "The game builds its normal traffic up again, bit by bit.",       //
         "Removed since game start", "Enter updates the count. The number is no FPS measurement.",  //
         "Off", "From {} m", "{} peds / {} cars", "Brantel off: normal population");

}  // namespace

// The index must be below kTextCount; nothing here checks it. For index 1 in German the walk
// starts at the 2 of "de", moves 2 + 1 bytes and stops at the 10 before "Ausgewogen".
StringView Texts::text(u64 index) const {
  const char* at = packed;
  // Through u8, because a length above 127 would be negative where char is signed.
  for (; index > 0; --index) at += static_cast<u8>(*at) + 1;
  return {at + 1, static_cast<u8>(*at)};
}

constinit const Texts kGermanTexts = {kGerman.bytes};
constinit const Texts kEnglishTexts = {kEnglish.bytes};

constinit const Texts* const kLanguages[kLanguageCount] = {&kGermanTexts, &kEnglishTexts};

}  // namespace brantel
