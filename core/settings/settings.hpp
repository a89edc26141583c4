// The settings record: defaults in their fixed order, the quick-open normalisation and the file text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// The folders tried for the default projects root, relative to the profile folder, in order.
const std::vector<std::string>& default_project_roots();

// The 29 defaults, keys in table order; `root` carries the default root found at load.
Json settings_defaults(const std::string& default_root);

// The object a settings file text gives, or nothing when the text is not one JSON object
// (empty, an array, a string, trailing text, invalid UTF-8).
std::optional<Json> settings_parse(std::string_view text);

// Appends the missing defaults in table order, then normalises `window` and `quickOpen`.
Json settings_complete(Json loaded, const std::string& default_root);

// Two-space indent, ": " between key and value, UTF-8 as it is, no final line break.
std::string settings_file_text(const Json& settings);

// {hotkey, place, display, toggle} from a stored quick-open value (or nothing).
Json quickopen_settings_read(const Json* value);

// `root` when it is a string, otherwise the default root.
std::string settings_root_of(const Json& settings, const std::string& default_root);

}  // namespace corvanta::core
