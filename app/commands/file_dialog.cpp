/*
 * Bridges the shell's callback-style file dialog to a coroutine: the request is posted to the
 * shell, and the callback it is given resumes the waiting task.
 */
#include "app/commands/file_dialog.hpp"

#include <functional>
#include <optional>
#include <utility>

#include "host/base/callback_await.hpp"

namespace corvanta::app {

boost::asio::awaitable<core::Result<core::Json>> file_dialog_await(Application& app, std::string window,
                                                                  platform::FileDialog dialog) {
    auto pick = [&app, window = std::move(window), dialog = std::move(dialog)](
                    std::function<void(std::optional<std::string>)> done) mutable {
        // The inner lambda copies window and dialog, so the posted work does not depend on the
        // outer one still existing.
        app.shell->post([&app, window, dialog, done = std::move(done)]() mutable {
            app.shell->file_pick(window, dialog, std::move(done));
        });
    };
    auto picking = host::callback_await<std::optional<std::string>>(std::move(pick));
    const std::optional<std::string> chosen = co_await std::move(picking);
    co_return chosen ? core::Json(*chosen) : core::Json(nullptr);
}

}  // namespace corvanta::app
