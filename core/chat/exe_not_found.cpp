// The lookup failure names everything that was tried, so a user can see why the program was missed.
#include "core/chat/exe_not_found.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvanta::core {

std::string exe_not_found_text(const ExeNotFound& missing) {
    std::string text = fmt::format("no `{}` found \u2014 looked for {} in {} PATH {}", missing.name,
                                   fmt::join(missing.candidates, ", "), missing.path_entry_count,
                                   missing.path_entry_count == 1 ? "entry" : "entries");
    for (const auto& folder : missing.extra_folders)
        text += fmt::format(", {}", folder);
    return text;
}

}  // namespace corvanta::core
