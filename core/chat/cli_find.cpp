// The installers of the Claude Code CLI put it in these folders, which a dashboard started from a
// desktop menu often lacks on its PATH.
#include "core/chat/cli_find.hpp"

#include <fmt/format.h>

namespace corvanta::core {

namespace {

std::string folder_join(std::string_view base, std::string_view below) {
    while (base.size() > 1 && base.ends_with('/'))
        base.remove_suffix(1);
    if (base.empty() || base == "/")
        return fmt::format("/{}", below);
    return fmt::format("{}/{}", base, below);
}

}  // namespace

std::vector<std::string> chat_cli_folders(std::string_view home, std::string_view npm_prefix) {
    std::vector<std::string> folders{folder_join(home, ".local/bin"), folder_join(home, ".claude/local")};
    if (!npm_prefix.empty())
        folders.push_back(folder_join(npm_prefix, "bin"));
    return folders;
}

std::string chat_cli_missing_text(const ExeNotFound& missing) {
    return fmt::format("{}. Install the Claude Code CLI, or start Corvanta from a shell that has it.",
                       exe_not_found_text(missing));
}

}  // namespace corvanta::core
