// The user's customization choices, the settings value "customize", changed by a page's patch.
#pragma once

#include <optional>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr const char* k_customize_not_prefs = "that is not a set of preferences";

// The stored value with the patch applied member by member: null removes a member (the last
// member takes its place), anything else replaces it where it stands or is appended. A patch
// that is not an object fails; `current` that is absent or not an object counts as empty.
Result<Json> customize_prefs_patch(const std::optional<Json>& current, const Json& patch);

}  // namespace corvanta::core
