// hooks_status, hooks_install and hooks_uninstall: our hook entries in Claude Code's settings.
// They read and write that file, so they run on the blocking pool; none rejects.
#pragma once

#include <cstdint>
#include <optional>

#include "app/application.hpp"

namespace corvanta::app {

void hook_commands_add(Router& router, Application& app);

// The hook endpoint's port, or none before (or without) its bind.
std::optional<std::uint16_t> hooks_port(const Application& app);

}  // namespace corvanta::app
