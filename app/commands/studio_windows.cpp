// The Studio window commands. The window calls are round trips to the display server and run on
// the event loop; a capture's encoding and file write go to the blocking pool.
#include "app/commands/studio_windows.hpp"

#include <cmath>
#include <memory>

#include "app/displays.hpp"
#include "core/router/command_args.hpp"
#include "core/settings/readers.hpp"
#include "core/studio/window_move.hpp"
#include "host/base/blocking_await.hpp"
#include "host/studio/capture.hpp"
#include "host/studio/windows.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

Result<Json> studio_focus(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const Json target = CORVANTA_TRY(args.required_any("target"));
    const auto handle = core::window_handle_of(target);
    return Json(handle && host::studio_window_focus(*handle));
}

// The monitors' scale factors by the ids their logical bounds give, as the display list numbers them.
std::vector<core::DisplayScale> display_scales(const std::vector<platform::MonitorInfo>& monitors) {
    std::vector<core::DisplayScale> scales;
    for (const auto& monitor : monitors) {
        const double scale = monitor.scale > 0 && std::isfinite(monitor.scale) ? monitor.scale : 1.0;
        const auto bounds = core::display_logical(monitor.position.x, monitor.position.y, monitor.size.width,
                                                  monitor.size.height, scale);
        scales.push_back({core::display_id(bounds), scale});
    }
    return scales;
}

Result<Json> studio_move(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const Json payload = CORVANTA_TRY(args.required_any("payload"));
    const auto handle = core::window_handle_of(payload);
    if (!handle)
        return Json(false);
    const auto display = payload.find("display");
    const auto reference = core::display_pos_parse(display == payload.end() ? nullptr : &*display);
    if (!reference)
        return Json(false);
    const auto monitors = app.shell->monitors();
    if (!monitors)
        return core::fail(monitors.error());
    const auto target = core::studio_move_target(display_list_read(*app.shell), *reference, display_scales(*monitors));
    if (!target)
        return Json(false);
    return Json(host::studio_window_move(*handle, *target, core::window_move_focus(payload)));
}

Result<Json> studio_close(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const auto handle = CORVANTA_TRY(args.optional_i64("hwnd"));
    return host::studio_window_close(handle);
}

boost::asio::awaitable<Result<Json>> studio_capture(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const Json payload = CORVANTA_CO_TRY(args.required_any("payload"));
    const host::CaptureRequest request = CORVANTA_CO_TRY(host::capture_request_read(payload));

    // Reading the pixels moves megabytes over the X socket, so it runs beside the encoding on the
    // blocking pool, never on the window's loop.
    auto run = [&app](std::function<void()> job) { app.runtime->spawn_blocking(std::move(job)); };
    auto finishing = host::blocking_await<Json>(run, [request]() -> Result<Json> {
        const auto pixels = host::capture_take(request.handle);
        if (!pixels)
            return core::fail(pixels.error());
        return host::capture_finish(*pixels, request);
    });
    co_return co_await std::move(finishing);
}

}  // namespace

void studio_window_commands_add(Router& router, Application& app) {
    router.add("studio_list", [](const CommandCall&) -> Result<Json> { return host::studio_windows_json(); });
    router.add("studio_focus", [](const CommandCall& call) { return studio_focus(call); });
    router.add("studio_move", [&app](const CommandCall& call) { return studio_move(app, call); });
    router.add("studio_close", [](const CommandCall& call) { return studio_close(call); });
    router.add_async("studio_capture", [&app](const CommandCall& call) { return studio_capture(app, call); });
}

}  // namespace corvanta::app
