// Known Studio places: the setting "studioPlaces" read at start-up, places learned from the edit
// sessions of the link, and the address that opens a place in Studio.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

struct StudioPlace {
    std::string name;
    std::int64_t place_id = 0;
    std::int64_t universe_id = 0;
    std::int64_t seen = 1;
};

// By `place_key` of the name.
using StudioPlaces = std::map<std::string, StudioPlace>;

inline constexpr std::size_t studio_places_kept = 60;

// A leading bracketed tag dropped, fully lower-cased, only a–z and 0–9 kept. Both the known places
// and the output store are keyed by it, so "[TS] Car Steal" and "car-steal" are one place.
std::string place_key(std::string_view name);

// Elements of the wrong shape are skipped; a later element with the same key wins.
StudioPlaces studio_places_from_setting(const Json* value);

// The stored form, newest `seen` first: [{name, placeId, universeId, seen}].
Json studio_places_json(const StudioPlaces& places);

// Learns the published places of the edit sessions in a sessions snapshot, all stamped `now`.
// True when a place is new or its name or ids changed; only then is the table cut to the 60
// most recently seen.
bool studio_places_learn(StudioPlaces& places, const Json& sessions, std::int64_t now);

// Whether a record was removed under the key of `name`.
bool studio_place_forget(StudioPlaces& places, std::string_view name);

// "roblox-studio:1+launchmode:edit+task:EditPlace+placeId:…", with "+universeId:…" when known.
std::string studio_open_address(const StudioPlace& place);

}  // namespace corvanta::core
