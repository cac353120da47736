#pragma once
// Brantel's menu page as the tests expect it in a fresh game, row by row.

namespace menu_texts {

struct ExpectedRow {
  const char* label;
  const char* value;
  const char* help;
  bool is_switch;  // a switch row, off in a fresh game; every other row is an entry
};

inline constexpr ExpectedRow kBrantelPage[] = {
    {"Ausgewogen", "", "Passanten ab 120 m, Autos ab 185 m, normaler neuer Verkehr.", false},
    {"Mehr FPS", "", "Passanten ab 85 m, Autos ab 130 m, weniger neuer Verkehr.", false},
    {"Entfernte Passanten", "Aus", "Enter wechselt den Radius. Schont NPCs in Fahrzeugen.", false},
    {"Entfernte Autos", "Aus", "Enter wechselt den Radius. Schont dein Auto und Missionsfahrzeuge.", false},
    {"Weniger neue Autos", "", "Begrenzt neuen fliessenden Verkehr auf 65 % und parkende Autos auf 50 %.", true},
    {"Alles ausschalten", "", "Das Spiel baut den normalen Verkehr nach und nach wieder auf.", false},
    {"Entfernt seit Spielstart", "0 NPCs / 0 Autos", "Enter aktualisiert den Zaehler. Die Zahl ist kein FPS-Messwert.",
     false},
};

}  // namespace menu_texts
