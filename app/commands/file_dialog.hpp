// The open-file and save-file dialogs as a task awaits them: shown on the event loop, answered
// there, with no thread held meanwhile.
#pragma once

#include <string>

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

// The chosen path as text, or null when the dialog was cancelled.
boost::asio::awaitable<core::Result<core::Json>> file_dialog_await(Application& app, std::string window,
                                                                  platform::FileDialog dialog);

}  // namespace corvanta::app
