// Folder keys of the watch table and a watched file's folder and name, from the text alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

// One text per folder under component-wise equality: repeated "/", "." components and trailing
// "/" do not count; letter case and ".." do.
std::string watch_path_key(std::string_view path);

struct WatchPathSplit {
    std::string folder;  // the text before the last component, as written (trailing "/" dropped)
    std::string name;    // the last component; empty when it is ".."
};

// Nothing for a path without a folder: empty, "/" alone, or a single relative name.
std::optional<WatchPathSplit> watch_path_split(std::string_view path);

}  // namespace corvanta::core
