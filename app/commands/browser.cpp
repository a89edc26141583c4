// The browser_* commands. The views belong to the event loop: the commands that answer at once run
// there already; the two tasks reach it by a post and wait for it without holding a thread.
#include "app/commands/browser.hpp"

#include <chrono>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "core/browser/address.hpp"
#include "core/browser/bounds.hpp"
#include "core/browser/loopback.hpp"
#include "core/browser/page_text.hpp"
#include "core/browser/tile_label.hpp"
#include "core/browser/url.hpp"
#include "core/router/command_args.hpp"
#include "host/base/answer_wait.hpp"
#include "host/base/callback_await.hpp"
#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

constexpr const char* k_target = "Corvanta::browser";
constexpr const char* k_main = "main";
constexpr const char* k_state_event = "browser:state";
constexpr const char* k_not_a_tile = "that is not a browser tile";
constexpr const char* k_tile_gone = "that browser tile is gone";
constexpr const char* k_no_window = "there is no window to put it in";
constexpr const char* k_went_away = "that browser tile went away before it answered";
constexpr const char* k_too_slow = "that page did not answer in time";
// A script world of ours: the page's own scripts never see it, so they cannot stand in for the
// document or for history.
constexpr const char* k_world = "corvanta-tile-host";
// A page stuck in a script never answers; the agent reading it must not wait behind it forever.
constexpr auto k_text_deadline = std::chrono::seconds(10);

// Opening and placing both go through here, so a tile opened at some bounds and one moved to the
// same bounds at the same zoom get the same rectangle.
platform::LogicalRect window_rect(const core::Bounds& bounds, double zoom) {
    const core::BrowserPlacement placed = core::browser_placement(bounds, zoom);
    return {placed.x, placed.y, placed.width, placed.height};
}

// Turns what the view reports into partial changes for the main page. Each change names only what
// the event tells: a new title says nothing about loading, and a refused address is sent as
// "blocked" without touching "url".
void view_event(Application& app, const std::string& label, const platform::TileViewEvent& event) {
    using Kind = platform::TileViewEvent::Kind;
    switch (event.kind) {
    case Kind::LoadStarted: return browser_state_emit(app, label, Json{{"url", event.text}, {"loading", true}});
    case Kind::LoadFinished: return browser_state_emit(app, label, Json{{"url", event.text}, {"loading", false}});
    case Kind::Refused:
        host::log_info(k_target, "{} was kept from a refused address", label);
        return browser_state_emit(app, label, Json{{"blocked", event.text}});
    case Kind::TitleChanged: return browser_state_emit(app, label, Json{{"title", event.text}});
    // Loading is set to false because a page that ended halfway through a load would otherwise go
    // on being shown as loading.
    case Kind::ProcessEnded:
        host::log_warn(k_target, "the page of {} ended; a reload starts it again", label);
        return browser_state_emit(app, label, Json{{"loading", false}});
    }
}

// Event loop. Nothing on success, else the message.
std::optional<std::string> view_make(Application& app, const std::string& label, const core::Bounds& bounds) {
    platform::Shell& shell = *app.shell;
    // Opening a tile that already exists succeeds without moving it and without counting it again.
    // This must stay ahead of the count below, which stands for views opened, not for requests.
    if (shell.tile_view_exists(label))
        return std::nullopt;
    if (!shell.window_exists(k_main))
        return k_no_window;
    platform::TileViewOptions options;
    options.label = label;
    options.window = k_main;
    options.rect = window_rect(bounds, browser_zoom_factor(*app.state));
    options.visible = bounds.visible;
    // The closure owns a share of the state, so the check can run for as long as the view keeps
    // it. It is asked per address and sees ports refused after the tile was opened.
    options.navigation_allowed = [state = app.state](const std::string& address) {
        return browser_tile_may_go(*state, address);
    };
    options.on_event = [&app, label](const platform::TileViewEvent& event) { view_event(app, label, event); };
    if (auto opened = shell.tile_view_open(options); !opened)
        return opened.error();
    // Counted only once the view is open, so none of the failures above has a count to take back.
    browser_tiles_opened(*app.state);
    return std::nullopt;
}

// Arguments and label are checked before anything is posted, so a malformed request fails without
// waiting for the event loop. The result of view_make then comes back through the callback: no
// text means success.
boost::asio::awaitable<Result<Json>> browser_open(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_CO_TRY(args.required_string("label"));
    auto bounds = CORVANTA_CO_TRY(core::bounds_argument(call.args, call.args_text, "bounds", call.name));
    if (!core::browser_label_valid(label))
        co_return core::fail(k_not_a_tile);
    // The outer closure may refer to label and bounds because they live in this coroutine. The
    // posted one runs later on the event loop and therefore takes its own copies.
    auto make = [&app, &label, &bounds](std::function<void(std::optional<std::string>)> done) {
        app.shell->post([&app, label, bounds, done = std::move(done)] { done(view_make(app, label, bounds)); });
    };
    auto making = host::callback_await<std::optional<std::string>>(std::move(make));
    const std::optional<std::string> failure = co_await std::move(making);
    if (failure)
        co_return core::fail(*failure);
    co_return Json(nullptr);
}

Result<Json> browser_place(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_TRY(args.required_string("label"));
    auto bounds = CORVANTA_TRY(core::bounds_argument(call.args, call.args_text, "bounds", call.name));
    if (auto found = browser_tile_find(app, label); !found)
        return core::fail(found.error());
    platform::Shell& shell = *app.shell;
    // Bounds that are not to be shown only hide the view. Its rectangle is left alone, and the
    // command succeeds without a placement.
    if (!core::browser_bounds_shown(bounds)) {
        (void)shell.tile_view_set_visible(label, false);
        return Json(nullptr);
    }
    // Placed first and shown after, so that a hidden tile does not appear for a moment at its
    // former place. A failed placement leaves the visibility as it was.
    if (auto placed = shell.tile_view_place(label, window_rect(bounds, browser_zoom_factor(*app.state))); !placed)
        return core::fail(placed.error());
    (void)shell.tile_view_set_visible(label, true);
    return Json(nullptr);
}

Result<Json> browser_close(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_TRY(args.required_string("label"));
    if (!core::browser_label_valid(label))
        return core::fail(k_not_a_tile);
    // A tile that is already gone counts as closed, and the open count is not lowered a second
    // time. That is why the label is checked directly here: browser_tile_find would make a missing
    // view an error.
    if (!app.shell->tile_view_exists(label))
        return Json(nullptr);
    browser_tiles_closed(*app.state);
    if (auto closed = app.shell->tile_view_close(label); !closed)
        return core::fail(closed.error());
    return Json(nullptr);
}

Result<Json> browser_devtools(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_TRY(args.required_string("label"));
    if (auto found = browser_tile_find(app, label); !found)
        return core::fail(found.error());
    if (auto shown = app.shell->tile_view_inspect(label); !shown)
        return core::fail(shown.error());
    return Json(nullptr);
}

Result<Json> browser_reload(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_TRY(args.required_string("label"));
    if (auto found = browser_tile_find(app, label); !found)
        return core::fail(found.error());
    // Sent ahead of the reload, so that this change is not the one to arrive last and cover the
    // end of the load.
    browser_state_emit(app, label, Json{{"loading", true}});
    if (auto reloaded = app.shell->tile_view_reload(label); !reloaded)
        return core::fail(reloaded.error());
    return Json(nullptr);
}

Result<Json> browser_history(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_TRY(args.required_string("label"));
    const std::int32_t delta = CORVANTA_TRY(args.required_i32("delta"));
    if (auto found = browser_tile_find(app, label); !found)
        return core::fail(found.error());
    // Only the direction of delta counts: -5 becomes -1, 3 becomes 1, and 0 stays 0, which for
    // history.go means loading the current page again.
    const int step = delta < 0 ? -1 : delta > 0 ? 1 : 0;
    // The result is ignored: the command answers once the script is handed over, not once the page
    // has moved. What the move leads to reaches the main page through view_event.
    auto ran = app.shell->tile_view_evaluate(label, fmt::format("history.go({})", step), k_world,
                                             [](platform::TileScriptResult) {});
    if (!ran)
        return core::fail(ran.error());
    return Json(nullptr);
}

// Read from the settings at each call, so a changed search engine holds from the next address
// typed.
std::string engine_of(Application& app) { return core::search_engine_setting(app.state->settings->snapshot()); }

Result<Json> browser_address(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto typed = CORVANTA_TRY(args.required_string("url"));
    // Only resolves what was typed and returns the address; no tile is needed and nothing is
    // loaded. browser_navigate uses the same resolver and setting, so both read the same text
    // alike.
    auto address = core::browser_address_resolve(typed, engine_of(app));
    if (!address)
        return core::fail(fmt::format("{} is not somewhere a browser tile will go. It follows http and https only, "
                                      "and never one of Corvanta's own addresses.",
                                      typed));
    return Json(*address);
}

Result<Json> browser_navigate(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_TRY(args.required_string("label"));
    auto typed = CORVANTA_TRY(args.required_string("url"));
    if (auto found = browser_tile_find(app, label); !found)
        return core::fail(found.error());
    auto address = core::browser_address_resolve(typed, engine_of(app));
    // The address must pass the resolver and also parse for the platform. Both are settled before
    // the state event, so a refused address is not announced as loading.
    if (!address || !platform::web_address_parses(*address))
        return core::fail(fmt::format("{} is not somewhere this can go", typed));
    browser_state_emit(app, label, Json{{"url", *address}, {"loading", true}});
    if (auto loading = app.shell->tile_view_load(label, *address); !loading)
        return core::fail(loading.error());
    return Json(nullptr);
}

// The answer slot carries JSON, so the outcome is written as a word here and read back by
// text_answer. The two must be changed together: an outcome word that text_answer does not know is
// treated as a value.
Json evaluation_record(const platform::TileScriptResult& result) {
    using Outcome = platform::TileScriptResult::Outcome;
    const char* outcome = "value";
    switch (result.outcome) {
    case Outcome::Value: break;
    case Outcome::Threw: outcome = "threw"; break;
    case Outcome::Failed: outcome = "failed"; break;
    case Outcome::Gone: outcome = "gone"; break;
    }
    return Json{{"outcome", outcome}, {"text", result.text}};
}

// Gone, failed and threw each become an error with its own message; what is left is the text the
// script returned. A script that threw without a text is reported as "it threw".
Result<Json> text_answer(const Json& record) {
    const std::string outcome = record.value("outcome", "");
    const std::string text = record.value("text", "");
    if (outcome == "gone")
        return core::fail(k_went_away);
    if (outcome == "failed")
        return core::fail(text);
    if (outcome == "threw")
        return core::fail(core::page_text_thrown(text.empty() ? "it threw" : text));
    return core::page_text_answer(text);
}

// Waits twice: first until the event loop has started the script, then for the page's result. Kept
// apart, a missing tile or a script that cannot start fails at once and does not wait out the ten
// seconds.
boost::asio::awaitable<Result<Json>> browser_text(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto label = CORVANTA_CO_TRY(args.required_string("label"));
    // Shared between this coroutine and the script's callback, so a result that comes after the
    // deadline still finds a live slot to go to.
    auto slot = std::make_shared<host::AnswerSlot>();
    auto start = [&app, &label, slot](std::function<void(std::optional<std::string>)> started) {
        app.shell->post([&app, label, slot, started = std::move(started)] {
            if (auto found = browser_tile_find(app, label); !found)
                return started(found.error());
            auto evaluating =
                app.shell->tile_view_evaluate(label, core::page_text_script(), k_world,
                                              [slot](platform::TileScriptResult result) {
                                                  slot->send(evaluation_record(result));
                                              });
            // Reports only that the script was started, not what it returned; its result comes
            // separately through the slot.
            started(evaluating ? std::nullopt : std::optional<std::string>(evaluating.error()));
        });
    };
    auto starting = host::callback_await<std::optional<std::string>>(std::move(start));
    const std::optional<std::string> failure = co_await std::move(starting);
    if (failure)
        co_return core::fail(*failure);
    // The deadline is set up only after the script has started, so time spent queued for the event
    // loop does not shorten the page's ten seconds.
    auto wait = [&app, slot](std::function<void(std::optional<Json>)> done) {
        host::answer_wait(app.runtime->io(), slot, k_text_deadline, std::move(done));
    };
    auto waiting = host::callback_await<std::optional<Json>>(std::move(wait));
    const std::optional<Json> record = co_await std::move(waiting);
    if (!record) {
        host::log_warn(k_target, "the page of {} did not answer a read in time", label);
        co_return core::fail(k_too_slow);
    }
    co_return text_answer(*record);
}

}  // namespace

// The first message means the label can never name a tile, the second that its view is not there
// now. It asks the shell about a view, so it must be called on the event loop.
Result<void> browser_tile_find(Application& app, const std::string& label) {
    if (!core::browser_label_valid(label))
        return core::fail(k_not_a_tile);
    if (!app.shell->tile_view_exists(label))
        return core::fail(k_tile_gone);
    return {};
}

void browser_state_emit(Application& app, const std::string& label, const Json& change) {
    Json payload{{"label", label}};
    // The keys of the change are laid flat beside the label: a title change becomes label and
    // title. A change must not bring a "label" key of its own, since it would replace the tile's.
    for (const auto& [key, value] : change.items())
        payload[key] = value;
    app.events.emit_main(k_state_event, payload);
}

double browser_zoom_factor(State& state) {
    std::lock_guard guard(state.zoom.lock);
    return state.zoom.value;
}

void browser_tiles_opened(State& state) { state.browser_tiles_open.fetch_add(1); }

void browser_tiles_closed(State& state) {
    auto& count = state.browser_tiles_open;
    // The count is unsigned and must not go below zero, where it would wrap. A failed exchange
    // puts the fresh value into current and the loop tries again: if two closes both read 2, one
    // makes it 1, and the other retries from 1 and makes it 0.
    std::uint64_t current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
    if (count.load() != 0)
        return;
    // The sink looks at the count again under this lock, so no entry is made after the clear.
    std::lock_guard guard(state.terminal_sniff.lock);
    // Looked at again because a tile may have opened while this waited for the lock; the entries
    // are then still wanted and stay.
    if (count.load() == 0)
        state.terminal_sniff.value.clear();
}

// Works for addresses checked from now on, because browser_tile_may_go reads the set each time. A
// page already loaded from that port is not closed here.
void browser_port_refuse(State& state, std::uint16_t port) {
    std::lock_guard guard(state.local_server_ports.lock);
    state.local_server_ports.value.insert(port);
}

bool browser_tile_may_go(State& state, const std::string& address) {
    if (!core::browser_url_allowed(address))
        return false;
    // The set is compared in place and not copied, so the lock is held until the comparison is
    // done. The rule above needs no shared state and runs before it.
    std::lock_guard guard(state.local_server_ports.lock);
    return !core::browser_port_refused(address, state.local_server_ports.value);
}

// Only the two commands that wait are added as async. The others call the shell directly and rely
// on running on the event loop; one that is made async must post its shell calls as browser_open
// does.
void browser_commands_add(Router& router, Application& app) {
    router.add_async("browser_open", [&app](const CommandCall& call) { return browser_open(app, call); });
    router.add("browser_place", [&app](const CommandCall& call) { return browser_place(app, call); });
    router.add("browser_close", [&app](const CommandCall& call) { return browser_close(app, call); });
    router.add("browser_devtools", [&app](const CommandCall& call) { return browser_devtools(app, call); });
    router.add("browser_reload", [&app](const CommandCall& call) { return browser_reload(app, call); });
    router.add("browser_history", [&app](const CommandCall& call) { return browser_history(app, call); });
    router.add("browser_address", [&app](const CommandCall& call) { return browser_address(app, call); });
    router.add("browser_navigate", [&app](const CommandCall& call) { return browser_navigate(app, call); });
    router.add_async("browser_text", [&app](const CommandCall& call) { return browser_text(app, call); });
}

}  // namespace corvanta::app
