// The environment agents are started with, in terminals and chats alike: what this process
// inherited, less what belongs to an outer agent session or to another tile.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvanta::core {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// `inherited` without NO_COLOR, the outer Claude Code session's variables, GIT_TERMINAL_PROMPT
// and a hook token (a tile's secret), in their order.
EnvList agent_env_inherited(EnvList inherited);

// Replaces the value of `name`, or appends it.
void env_set(EnvList& env, const std::string& name, const std::string& value);

}  // namespace corvanta::core
