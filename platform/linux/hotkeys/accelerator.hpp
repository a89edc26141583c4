// A shortcut's normal form as the toolkit writes an accelerator: Control+Alt+D → <Control><Alt>d.
#pragma once

#include <optional>
#include <string>

namespace corvanta::platform {

// Nothing when a part has no name here.
std::optional<std::string> accelerator_of(const std::string& normal);

}  // namespace corvanta::platform
