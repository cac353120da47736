#pragma once
// Brantel's menu page as the tests expect it in a fresh game, row by row, in
// each language of the setting `language`.

namespace menu_texts {

struct ExpectedRow {
  const char* label;
  const char* value;
  const char* help;
  bool is_switch;  // a switch row, off in a fresh game; every other row is an entry
};

using ExpectedPage = ExpectedRow[7];

inline constexpr ExpectedPage kBrantelPage = {
    {"Ausgewogen", "", "Passanten ab 120 m, Autos ab 185 m, normaler neuer Verkehr.", false},
    {"Mehr FPS", "", "Passanten ab 85 m, Autos ab 130 m, weniger neuer Verkehr.", false},
    {"Entfernte Passanten", "Aus", "Enter wechselt den Radius. Schont NPCs in Fahrzeugen.", false},
    {"Entfernte Autos", "Aus", "Enter wechselt den Radius. Schont dein Auto und Missionsfahrzeuge.", false},
    {"Weniger neue Autos", "", "Begrenzt neuen fliessenden Verkehr auf 65 % und parkende Autos auf 50 %.", true},
    {"Alles ausschalten", "", "Das Spiel baut den normalen Verkehr nach und nach wieder auf.", false},
    {"Entfernt seit Spielstart", "0 NPCs / 0 Autos", "Enter aktualisiert den Zaehler. Die Zahl ist kein FPS-Messwert.",
     false},
};

inline constexpr ExpectedPage kBrantelPageEnglish = {
    {"Balanced", "", "Pedestrians from 120 m, cars from 185 m, normal new traffic.", false},
    {"More FPS", "", "Pedestrians from 85 m, cars from 130 m, less new traffic.", false},
    {"Distant pedestrians", "Off", "Enter changes the radius. Spares NPCs in vehicles.", false},
    {"Distant cars", "Off", "Enter changes the radius. Spares your car and mission vehicles.", false},
    {"Fewer new cars", "", "Caps new moving traffic at 65 % and parked cars at 50 %.", true},
    {"Switch everything off", "", "The game builds its normal traffic up again, bit by bit.", false},
    {"Removed since game start", "0 peds / 0 cars", "Enter updates the count. The number is no FPS measurement.",
     false},
};

}  // namespace menu_texts
