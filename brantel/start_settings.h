#pragma once
// Brantel's start-up settings: `[mod.drelk_brantel]` of the merged settings,
// read once at registration.
#include "brantel/balance.h"
#include "brantel/texts.h"

namespace brantel {

struct StartSettings {
  // Present when a key of the settings was read: applied in the first tick,
  // as the same choice in the menu would be.
  Optional<BalanceSettings> balance;
  const Texts* texts = &kGermanTexts;
};

// `preset` first, then `peds`, `cars` and `traffic_cap` over its parts, and
// `language`. An unknown key or a bad value is reported through the builder
// and leaves its default.
StartSettings read_start_settings(ModBuilder& builder);

}  // namespace brantel
