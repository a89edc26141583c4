// notify_show runs as a task: the notification server answers on a thread of its own, so neither
// the event loop nor a worker waits on it. The click comes back through the event loop.
#include "app/commands/notify.hpp"

#include <functional>
#include <string>

#include "core/notify/notice.hpp"
#include "core/router/command_args.hpp"
#include "host/base/callback_await.hpp"
#include "host/log/log.hpp"
#include "platform/notify/notify.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

constexpr const char* k_target = "Corvanta::commands::notify";

}  // namespace

void toast_activate(Application& app, const std::string& label, const Json& tag) {
    // The window may have been closed between the notification and the click, so its label is
    // looked up again here. The event goes to that window alone, with the tag the page sent, so
    // the page can tell which notification was meant.
    if (!app.shell->window_exists(label))
        return;
    app.shell->window_raise(label);
    app.events.emit_to_window(label, "notify:activate", Json{{"tag", tag}});
}

void toast_activate_main(Application& app) {
    if (app.shell->window_exists("main"))
        app.shell->window_raise("main");
}

boost::asio::awaitable<Result<Json>> notify_show(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto payload = CORVANTA_CO_TRY(args.required_any("payload"));
    core::NoticeRequest request = core::notice_request_read(payload);
    platform::Toast toast{core::notice_plain_text(request.title), core::notice_markup_text(request.body), std::nullopt};
    // The click can come long after this call has ended, so the label and the tag are held by
    // value. The callback only posts: windows are touched on the event loop, not on the thread
    // that reports the click.
    auto activated = [&app, label = call.window, tag = std::move(request.tag)] {
        app.shell->post([&app, label, tag] { toast_activate(app, label, tag); });
    };
    // Both captures are references into this coroutine's frame, which stays alive while it is
    // suspended below. Their contents are moved out, so this may run only once.
    auto raise = [&toast, &activated](std::function<void(std::string)> done) {
        // The empty string stands for success, so one string carries both outcomes back to the
        // awaiting coroutine.
        platform::toast_show(std::move(toast), std::move(activated),
                             [done](core::Result<void> shown) { done(shown ? std::string() : shown.error()); });
    };
    auto raising = host::callback_await<std::string>(std::move(raise));
    const std::string failure = co_await std::move(raising);
    if (!failure.empty()) {
        host::log_warn(k_target, "a notification could not be raised: {}", failure);
        // A refused notification is an ordinary answer, false, and not a failed command; the
        // reason is only logged.
        co_return Json(false);
    }
    app.shell->post([&app, label = call.window] { app.shell->window_flash(label); });
    co_return Json(true);
}

void notify_commands_add(Router& router, Application& app) {
    router.add_async("notify_show", [&app](const CommandCall& call) { return notify_show(app, call); });
}

}  // namespace corvanta::app
