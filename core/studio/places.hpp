// Known Studio places as start-up reads them from the setting "studioPlaces".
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

using StudioPlaces = std::map<std::string, StudioPlace>;

// Trimmed, a leading "[…]" part dropped, lower-cased, only a–z and 0–9 kept.
std::string place_key(std::string_view name);

// Elements of the wrong shape are skipped; a later element with the same key wins.
StudioPlaces studio_places_from_setting(const Json* value);

// The stored form: [{name, placeId, universeId, seen}].
Json studio_places_json(const StudioPlaces& places);

}  // namespace corvanta::core
