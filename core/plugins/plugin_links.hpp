// The list of linked plugin folders: when two of its paths name the same folder, and the list
// changed by a link or an unlink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// Equal component by component: "/" and the backslash both separate, repeated and trailing
// separators and "." components do not count, letter case does.
bool link_path_equal(std::string_view a, std::string_view b);

// The list with `key` appended unless an equal path is in it already.
std::vector<std::string> plugin_links_add(std::vector<std::string> links, const std::string& key);

// The list without the paths equal to `source`, the rest in order; `removed` gets what left.
std::vector<std::string> plugin_links_remove(const std::vector<std::string>& links, std::string_view source,
                                             std::vector<std::string>* removed = nullptr);

// The setting's value: an array of the paths, each made valid UTF-8.
Json plugin_links_json(const std::vector<std::string>& links);

}  // namespace corvanta::core
