#include "brantel/texts.h"

namespace brantel {

constinit const Texts kGermanTexts = {
    .language = "de",
    .rows =
        {
            {"Ausgewogen", "Passanten ab 120 m, Autos ab 185 m, normaler neuer Verkehr."},
            {"Mehr FPS", "Passanten ab 85 m, Autos ab 130 m, weniger neuer Verkehr."},
            {"Entfernte Passanten", "Enter wechselt den Radius. Schont NPCs in Fahrzeugen."},
            {"Entfernte Autos", "Enter wechselt den Radius. Schont dein Auto und Missionsfahrzeuge."},
            {"Weniger neue Autos", "Begrenzt neuen fliessenden Verkehr auf 65 % und parkende Autos auf 50 %."},
            {"Alles ausschalten", "Das Spiel baut den normalen Verkehr nach und nach wieder auf."},
            {"Entfernt seit Spielstart", "Enter aktualisiert den Zaehler. Die Zahl ist kein FPS-Messwert."},
        },
    .radius_off = "Aus",
    .radius_from = "Ab {} m",
    .removed = "{} NPCs / {} Autos",
    .notice = "Brantel aus: normale Bevoelkerung",
};

constinit const Texts kEnglishTexts = {
    .language = "en",
    .rows =
        {
            {"Balanced", "Pedestrians from 120 m, cars from 185 m, normal new traffic."},
            {"More FPS", "Pedestrians from 85 m, cars from 130 m, less new traffic."},
            {"Distant pedestrians", "Enter changes the radius. Spares NPCs in vehicles."},
            {"Distant cars", "Enter changes the radius. Spares your car and mission vehicles."},
            {"Fewer new cars", "Caps new moving traffic at 65 % and parked cars at 50 %."},
            {"Switch everything off", "The game builds its normal traffic up again, bit by bit."},
            {"Removed since game start", "Enter updates the count. The number is no FPS measurement."},
        },
    .radius_off = "Off",
    .radius_from = "From {} m",
    .removed = "{} peds / {} cars",
    .notice = "Brantel off: normal population",
};

constinit const Texts* const kLanguages[kLanguageCount] = {&kGermanTexts, &kEnglishTexts};

}  // namespace brantel
