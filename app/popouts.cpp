// A popout's window is made, faded and listened to on the event loop; popout_open only awaits that
// work from the runtime. Bounds reports wait on a runtime timer so a drag costs one report.
#include "app/popouts.hpp"

#include <chrono>
#include <cmath>

#include <boost/asio/steady_timer.hpp>

#include "app/displays.hpp"
#include "app/menu/zoom.hpp"
#include "app/opacity.hpp"
#include "core/router/command_args.hpp"
#include "core/windows/popout_bounds.hpp"
#include "host/base/callback_await.hpp"
#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

constexpr const char* k_target = "Corvanta::popouts";
// How long a window must stay still before its bounds are reported.
constexpr auto k_bounds_quiet = std::chrono::milliseconds(250);

// Event loop. The empty string once the window is open and registered, else the shell's text.
std::string popout_window_make(Application& app, const std::string& label, Json stored) {
    auto& shell = *app.shell;
    // The opening is read from the payload as the caller sent it; only then are the token and the
    // level in effect written into it, so the stored entry matches the window.
    const core::PopoutOpening opening = core::popout_opening_read(stored, display_list_read(shell));
    stored["token"] = label;
    stored["opacity"] = opening.level;

    platform::WindowOptions options;
    options.label = label;
    options.page = "/popout.html";
    options.title = opening.title;
    options.width = opening.width;
    options.height = opening.height;
    options.min_width = core::popout_window_min_width;
    options.min_height = core::popout_window_min_height;
    options.keep_above = opening.pinned;
    options.position = opening.position;
    // The label is captured by value because the hook is called long after this function returns;
    // app is held by reference and must outlive the window.
    options.on_page_load = [&app, label] { page_zoom_hook(app, label); };
    {
        std::lock_guard lock(app.state->zoom.lock);
        options.zoom = app.state->zoom.value;
    }
    // Nothing has been registered yet, so a failed opening leaves no entry to take back.
    if (auto opened = shell.window_open(options); !opened)
        return opened.error();
    zoom_apply(app, label);
    // A fully opaque window is left as it opened.
    if (opening.level < 1.0)
        window_alpha_set(shell, label, opening.level);
    {
        std::lock_guard lock(app.state->popouts.lock);
        // Starts with the disposition "dock", which popout:closed reports unless
        // popout_disposition_set changes it first, and with no bounds until the first report.
        app.state->popouts.popouts[label] = PopoutEntry{"dock", std::move(stored), std::nullopt};
    }
    // One counter for each window, shared by its listener and its waiting timers, so a timer can
    // still read it after the window and its listener are gone.
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    (void)shell.window_listen(label, [&app, generation](const std::string& window, const platform::WindowEvent& event) {
        popout_window_event(app, window, generation, event);
    });
    return {};
}

// Event loop: the window's outer bounds in logical pixels, then the report to the dashboard.
void popout_bounds_send(Application& app, const std::string& label) {
    auto& shell = *app.shell;
    // The window may have closed during the quiet time or while this task was queued.
    if (!shell.window_exists(label))
        return;
    auto scale = shell.window_scale_factor(label);
    auto position = shell.window_outer_position(label);
    auto size = shell.window_outer_size(label);
    // Written as a negated comparison so that a scale of NaN is refused along with zero and
    // negative ones before the divisions below.
    if (!scale || !position || !size || !(*scale > 0))
        return;
    // With a scale of 1.5, an outer width of 1200 pixels becomes 800, and an x of 301 becomes
    // 200.67, rounded to 201.
    const double s = *scale;
    Json bounds{{"x", std::round(position->x / s)},
                {"y", std::round(position->y / s)},
                {"width", std::round(size->width / s)},
                {"height", std::round(size->height / s)}};
    Json inst_id;
    {
        std::lock_guard lock(app.state->popouts.lock);
        auto found = app.state->popouts.popouts.find(label);
        if (found == app.state->popouts.popouts.end())
            return;
        // Kept in the entry because popout:closed has to report the last bounds when the window
        // can no longer be asked.
        found->second.bounds = bounds;
        inst_id = popout_inst_id(found->second.payload);
    }
    app.events.emit_main("popout:bounds", Json{{"token", label}, {"instId", std::move(inst_id)}, {"bounds", bounds}});
}

}  // namespace

// A payload without an "instId", or one that is no object, gives JSON null, so the events carry
// the key in either case.
Json popout_inst_id(const Json& payload) {
    if (payload.is_object())
        if (auto found = payload.find("instId"); found != payload.end())
            return *found;
    return nullptr;
}

// Runs on the runtime and suspends until the event loop has made the window. Success returns the
// label as the token, the name under which the other functions here find the entry.
boost::asio::awaitable<Result<Json>> popout_window_open(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto payload = CORVANTA_CO_TRY(args.required_any("payload"));
    // fetch_add returns the old value, so a counter at 0 gives "popout-1". A number is used up
    // even if the window then fails to open, so labels do not repeat.
    const std::uint64_t number = app.state->popouts.counter.fetch_add(1) + 1;
    const std::string label = "popout-" + std::to_string(number);
    // popout_window_make writes keys into the payload, so anything but an object is replaced by an
    // empty one.
    Json stored = payload.is_object() ? std::move(payload) : Json::object();

    // The references stay valid while the coroutine is suspended, since its frame holds both
    // variables. The payload is moved into the posted task, so this may run only once.
    auto make = [&app, &label, &stored](std::function<void(std::string)> done) {
        app.shell->post([&app, label, stored = std::move(stored), done = std::move(done)]() mutable {
            done(popout_window_make(app, label, std::move(stored)));
        });
    };
    auto making = host::callback_await<std::string>(std::move(make));
    const std::string failure = co_await std::move(making);
    // An empty string stands for success; any other text is the shell's reason.
    if (!failure.empty()) {
        host::log_warn(k_target, "a popout window would not open: {}", failure);
        co_return core::fail(failure);
    }
    co_return Json{{"token", label}};
}

void popout_window_event(Application& app, const std::string& label, const PopoutGeneration& generation,
                         const platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    switch (event.kind) {
    case Kind::Moved:
    case Kind::Resized:
        // Moves and resizes draw from the same counter, so a drag that does both still ends in one
        // report.
        popout_bounds_report(app, label, generation, generation->fetch_add(1) + 1);
        return;
    case Kind::Destroyed: {
        std::optional<PopoutEntry> removed;
        {
            std::lock_guard lock(app.state->popouts.lock);
            auto found = app.state->popouts.popouts.find(label);
            if (found != app.state->popouts.popouts.end()) {
                // The entry is taken out under the lock and reported after it is released. A
                // repeated event, or one for a label without an entry, finds nothing and sends
                // nothing.
                removed = std::move(found->second);
                app.state->popouts.popouts.erase(found);
            }
        }
        if (!removed)
            return;
        app.events.emit_main("popout:closed", Json{{"token", label},
                                                   {"instId", popout_inst_id(removed->payload)},
                                                   {"disposition", removed->disposition},
                                                   {"bounds", removed->bounds ? *removed->bounds : Json(nullptr)}});
        return;
    }
    case Kind::Focused:
        return;
    }
}

// Every event starts its own timer and none is cancelled; only the newest still matches the
// counter when it fires. With events 1, 2 and 3 in quick succession, timers 1 and 2 find the
// counter at 3 and stop, and timer 3 reports 250 ms after the last event.
void popout_bounds_report(Application& app, const std::string& label, PopoutGeneration counter,
                          std::uint64_t generation) {
    auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime->io(), k_bounds_quiet);
    // The handler holds the timer's shared pointer; without it the timer would be destroyed on
    // return, which cancels the wait.
    timer->async_wait([&app, label, timer, counter = std::move(counter), generation](boost::system::error_code error) {
        if (error || counter->load() != generation)
            return;
        // The handler runs on the runtime, while the window may be asked for its bounds only on
        // the event loop.
        app.shell->post([&app, label] { popout_bounds_send(app, label); });
    });
}

// Has an effect only while the entry exists, so it must come before the window's Destroyed event,
// which removes the entry and reports the word.
void popout_disposition_set(Application& app, const std::string& label, std::string_view word) {
    std::lock_guard lock(app.state->popouts.lock);
    if (auto found = app.state->popouts.popouts.find(label); found != app.state->popouts.popouts.end())
        found->second.disposition = std::string(word);
}

bool popout_registered(Application& app, const std::string& label) {
    std::lock_guard lock(app.state->popouts.lock);
    return app.state->popouts.popouts.contains(label);
}

std::optional<Json> popout_payload(Application& app, const std::string& label) {
    std::lock_guard lock(app.state->popouts.lock);
    // Returns a copy, which later changes to the entry do not reach.
    if (auto found = app.state->popouts.popouts.find(label); found != app.state->popouts.popouts.end())
        return found->second.payload;
    return std::nullopt;
}

// An empty result means the label is not registered; a registered popout without an "instId" gives
// JSON null instead.
std::optional<Json> popout_payload_update(Application& app, const std::string& label,
                                          const std::function<void(Json&)>& change) {
    std::lock_guard lock(app.state->popouts.lock);
    auto found = app.state->popouts.popouts.find(label);
    if (found == app.state->popouts.popouts.end())
        return std::nullopt;
    // Runs under the popouts lock, so the callback must not call functions that take that lock,
    // such as popout_payload. The id is read afterwards and reflects the change.
    change(found->second.payload);
    return popout_inst_id(found->second.payload);
}

}  // namespace corvanta::app
