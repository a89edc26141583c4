// The steps of a path that names exactly the place it reads as, for the rules on where the
// Studio tools may write inside a project.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::core {

// Nothing for a relative path, one holding a NUL, or one with an empty step (a doubled or final
// "/"), "." or "..": each would make the text name a place other than the one it reads as.
std::optional<std::vector<std::string_view>> plain_path_steps(std::string_view path);

// The folder made of the first `count` steps; "/" for none.
std::string folder_of_steps(const std::vector<std::string_view>& steps, std::size_t count);

}  // namespace corvanta::core
