// One customization pack as the scan found it, and the text that tells two scans apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

struct CustomizePack {
    std::string id;   // the folder name; bytes that are not UTF-8 become U+FFFD
    std::string dir;  // the folder's full path, as text
    std::optional<Json> manifest;      // when every check passed
    std::optional<std::string> error;  // otherwise: the first failure
    bool installed = false;            // found in the user's root
};

// Changes with any id, manifest content or member order, or error; not with the folder or
// `installed`, so a user's copy of a built-in pack is no change.
std::string customize_packs_signature(const std::vector<CustomizePack>& packs);

}  // namespace corvanta::core
