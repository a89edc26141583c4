// The customization state the pages draw and apply: the packs with their status, the chosen
// theme, the enabled packs' actions and the effective keymap. Composed afresh for every answer.
#pragma once

#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/customize/pack.hpp"

namespace corvanta::core {

// `preferences`: the settings value "customize" (anything; not an object means every default).
Json customize_compose(const std::vector<CustomizePack>& packs, const Json& preferences, std::string_view user_root);

}  // namespace corvanta::core
