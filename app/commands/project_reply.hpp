// The answer shape of the project and worktree commands, the root a request means, and the
// settings patch handed back with a reply.
#pragma once

#include <string>
#include <variant>

#include "app/state.hpp"
#include "core/base/json.hpp"
#include "core/projects/names.hpp"

namespace corvanta::app {

// {ok: false, reason, error}
core::Json project_fail(const std::string& reason, const std::string& error);

// {ok: false, reason: "name", code, error}
core::Json project_name_fail(const core::NameProblem& problem);

// Applies a non-empty object patch to the settings and answers a copy of it; anything else changes
// nothing and answers {}.
core::Json settings_patch_reply(State& state, const core::Json& patch);

// The payload's `root` text, trimmed, when it has any and it is the settings root or a saved
// workspace's root; the settings root when it has none; else the "no-root" reply.
std::variant<std::string, core::Json> request_root(const core::Json& payload, const State& state);

}  // namespace corvanta::app
