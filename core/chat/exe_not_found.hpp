// What a failed program lookup says: the name, every file name tried, the PATH entries counted and
// the extra folders searched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::core {

struct ExeNotFound {
    std::string name;
    std::vector<std::string> candidates;
    std::vector<std::string> extra_folders;
    std::size_t path_entry_count = 0;
};

// The file names tried for `name` in each folder. On Linux a program is the file of that very name:
// there are no executable extensions to add.
inline std::vector<std::string> exe_candidates(std::string_view name) { return {std::string(name)}; }

// "no `{name}` found — looked for {candidates} in {n} PATH entr{y|ies}" then ", {folder}" for each
// extra folder.
std::string exe_not_found_text(const ExeNotFound& missing);

}  // namespace corvanta::core
