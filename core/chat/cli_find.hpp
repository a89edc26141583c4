// Where a chat looks for the Claude Code CLI besides PATH, and what it says when there is none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/chat/exe_not_found.hpp"

namespace corvanta::core {

// The program a chat runs.
inline constexpr std::string_view chat_cli_name = "claude";

// {home}/.local/bin, {home}/.claude/local, then {npm_prefix}/bin when `npm_prefix` (the value of
// NPM_CONFIG_PREFIX) is not empty. An empty `home` stands for "/".
std::vector<std::string> chat_cli_folders(std::string_view home, std::string_view npm_prefix);

// "{lookup text}. Install the Claude Code CLI, or start Corvanta from a shell that has it."
std::string chat_cli_missing_text(const ExeNotFound& missing);

}  // namespace corvanta::core
