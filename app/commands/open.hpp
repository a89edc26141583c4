// open_editor, open_external, open_file, open_folder: handing a path or an address to another
// program on the user's machine.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::app {

void open_commands_add(Router& router, Application& app);

// The handlers' bodies. open_editor and open_external answer true whatever happens and log their
// failures; open_path answers "" once the path was handed over, else the failure's text.
core::Result<core::Json> open_editor(const CommandCall& call);
core::Result<core::Json> open_external(const CommandCall& call);
boost::asio::awaitable<core::Result<core::Json>> open_path(Application& app, const CommandCall& call);

}  // namespace corvanta::app
