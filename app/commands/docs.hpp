// The document commands: list, read, write, create, watch and unwatch on the blocking pool, and
// the open and save dialogs, awaited on the event loop.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"

namespace corvanta::app {

void doc_commands_add(Router& router, Application& app);

// {ok true, path} or {ok false, error}.
core::Json doc_watch(State& state, const std::string& path);

}  // namespace corvanta::app
