/*
 * Filters a fixed set of names out of an environment list and sets single entries in it. Names are
 * compared byte for byte, so a name in another case is neither removed nor replaced.
 */
#include "core/terminals/agent_env.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvanta::core {

namespace {

// A hook token inherited from an outer dashboard belongs to another endpoint and another tile.
constexpr std::array<std::string_view, 8> k_removed_variables = {
    "NO_COLOR", "CLAUDECODE", "CLAUDE_CODE_CHILD_SESSION", "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_SESSION_ID", "CLAUDE_PID", "GIT_TERMINAL_PROMPT", "CORVANTA_HOOK_TOKEN",
};

}  // namespace

EnvList agent_env_inherited(EnvList inherited) {
    std::erase_if(inherited, [](const auto& pair) {
        return std::find(k_removed_variables.begin(), k_removed_variables.end(), pair.first) !=
               k_removed_variables.end();
    });
    return inherited;
}

void env_set(EnvList& env, const std::string& name, const std::string& value) {
    // Only the first entry with this name changes; a later duplicate keeps its old value.
    for (auto& [key, current] : env) {
        if (key == name) {
            current = value;
            return;
        }
    }
    env.emplace_back(name, value);
}

}  // namespace corvanta::core
