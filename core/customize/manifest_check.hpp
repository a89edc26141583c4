// The complete validation of a pack's manifest, "customize.json": the first failure is the user's
// sentence that the Customize screen shows beside the pack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

using CheckMessage = std::optional<std::string>;  // nothing: passed

// Each section check takes the member's value, or null when the member is absent.
CheckMessage customize_theme_check(const Json* theme);
CheckMessage customize_terminal_check(const Json* terminal);
CheckMessage customize_layout_check(const Json* layout);
// The action ids in manifest order.
Result<std::vector<std::string>> customize_actions_check(const Json* actions);
CheckMessage customize_keys_check(const Json* keys, const std::vector<std::string>& action_ids);

// The manifest's bytes as read from the folder named `folder`: the manifest object, members in
// file order, or the first failure.
Result<Json> customize_manifest_parse(std::string_view bytes, std::string_view folder);

}  // namespace corvanta::core
