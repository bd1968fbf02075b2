// The engine's switch table (ruve_switches.cpp) registers its rows with the
// suite's configuration (suite/cfg) when the library loads.  The help text of
// a switch that concerns some families only is written from the predicate
// the engine decides by; these are the pieces a test compares.
#pragma once

#include <string>

// A predicate over base family codes.
typedef bool (*RUVE_FAMILY_PREDICATE)(int family);

// The supported families (ruve_supported_families) the predicate takes, as a
// help text names them: "family 51", "families 27 and 51", "families 6, 12,
// 13"; "" for none.
std::string ruve_families_text(RUVE_FAMILY_PREDICATE takes);

// The predicate whose families the help text of the engine's switch `name`
// names; nullptr for a switch whose text names none.
RUVE_FAMILY_PREDICATE ruve_switch_families(const std::string& name);
