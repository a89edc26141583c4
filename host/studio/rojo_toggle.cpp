// Rojo toggle: the checks before anything is typed, the chord typed once, then the connection
// table read on a 400 ms timer until the wanted state shows or 5 seconds have passed.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <vector>

#include "core/studio/rojo.hpp"
#include "core/studio/rojo_chord.hpp"
#include "host/studio/rojo.hpp"
#include "platform/keys/keys.hpp"
#include "platform/net/tcp_table.hpp"
#include "platform/windows/windows.hpp"

namespace corvanta::host {

namespace {

using core::Json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks the request, raises the Studio window, types the chord and then polls until the process's
// connection is as wanted. The order matters: a step that fails ends the call with a failure
// reply, so the typing is not reached unless the window was found live, free of a dialog and
// focused. Window, key and table calls go through on_blocking; the waits between them are timers
// and hold no thread. The focus wait and the connection wait have separate deadlines, both on the
// steady clock, which changes of the system time do not move.
constexpr auto k_check_every = 400ms;
constexpr auto k_give_up_after = 5s;
// The window manager may hand the focus over a moment after it was asked to.
constexpr auto k_focus_wait = 1s;
constexpr auto k_focus_check_every = 20ms;

// How the attempt to raise the window ended: only Raised lets the typing go ahead.
enum class Front { Raised, Gone, Dialog, Refused };

boost::asio::awaitable<void> pause(Clock::duration length) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, length);
    auto waiting = timer.async_wait(boost::asio::use_awaitable);
    co_await std::move(waiting);
}

// Turns a blocking run that failed into an empty optional, so that each caller can pick its own
// fallback.
template <typename T, typename Work>
boost::asio::awaitable<std::optional<T>> on_blocking(const BlockingRun& blocking, Work work) {
    auto running = blocking_await<T>(blocking, std::move(work));
    auto done = co_await std::move(running);
    if (!done)
        co_return std::nullopt;
    co_return std::move(*done);
}

}  // namespace

boost::asio::awaitable<Json> rojo_toggle(BlockingRun blocking, Json payload, std::string chord) {
    const core::RojoTogglePayload wanted = core::rojo_toggle_payload_read(payload);
    const std::int64_t window = wanted.window;
    // A zero window or port is refused before any window is touched.
    if (window == 0 || wanted.port == 0)
        co_return core::rojo_toggle_failed(core::rojo_nothing_to_act_on);

    if (chord.empty()) {
        // Only a window that still passes the Studio rule is raised.
        auto raise = [window] {
            if (!platform::studio_window_live(window))
                return false;
            platform::window_bring_front(window);
            return true;
        };
        auto raising = on_blocking<bool>(blocking, raise);
        const auto raised = co_await std::move(raising);
        if (!raised.value_or(false))
            co_return core::rojo_toggle_failed(core::rojo_window_gone);
        co_return Json{{"ok", false}, {"focused", true}, {"error", core::rojo_no_chord}};
    }

    const auto parsed = core::rojo_chord_parse(chord);
    if (!parsed)
        co_return core::rojo_toggle_failed(core::rojo_chord_message(chord));

    // The window may have closed since the page listed it, so that is checked first; a dialog is
    // looked for before raising, so a window with one in front is not brought forward.
    auto front = [window] {
        if (!platform::studio_window_live(window))
            return Front::Gone;
        if (platform::window_dialog_in_front(window))
            return Front::Dialog;
        return platform::window_bring_front(window) ? Front::Raised : Front::Refused;
    };
    auto bringing = on_blocking<Front>(blocking, front);
    const auto brought = co_await std::move(bringing);
    // A blocking run that failed counts as Refused.
    switch (brought.value_or(Front::Refused)) {
    case Front::Gone: co_return core::rojo_toggle_failed(core::rojo_window_gone);
    case Front::Dialog: co_return core::rojo_toggle_failed(core::rojo_dialog_in_front);
    case Front::Refused: co_return core::rojo_toggle_failed(core::rojo_not_in_front);
    case Front::Raised: break;
    }

    // Keyboard input goes wherever the focus is: nothing is typed until it is on this window, and
    // the typing itself checks again in the same moment.
    const auto focus_by = Clock::now() + k_focus_wait;
    // The first look comes without a wait, and the time is compared only after a look, so focus
    // found late still counts. At 20 ms a round that is about 50 looks.
    while (true) {
        auto asking = on_blocking<bool>(blocking, [window] { return platform::window_focused(window); });
        const auto focused = co_await std::move(asking);
        if (focused.value_or(false))
            break;
        if (Clock::now() >= focus_by)
            co_return core::rojo_toggle_failed(core::rojo_not_in_front);
        auto waiting = pause(k_focus_check_every);
        co_await std::move(waiting);
    }
    auto type = [window, chord = *parsed] { return platform::keys_type(window, chord.modifiers, chord.key); };
    auto typing = on_blocking<bool>(blocking, type);
    const auto typed = co_await std::move(typing);
    if (!typed.value_or(false))
        co_return core::rojo_toggle_failed(core::rojo_not_in_front);

    // Counted from the typing, so the time spent on focus takes nothing from the 5 seconds.
    const auto deadline = Clock::now() + k_give_up_after;
    const std::uint16_t port = wanted.port;
    // Waits first, since the connection needs a moment to change. The deadline is compared after
    // each read: if reads took no time, the thirteenth, at 5.2 seconds, would be the last.
    while (true) {
        auto waiting = pause(k_check_every);
        co_await std::move(waiting);
        auto read = [port] {
            std::vector<core::RojoConnection> connections;
            for (const platform::TcpConnection& row : platform::tcp_port_pids({port}))
                connections.push_back({row.port, row.pid});
            return connections;
        };
        auto reading = on_blocking<std::vector<core::RojoConnection>>(blocking, read);
        const auto connections = co_await std::move(reading);
        const bool connected = connections && core::rojo_connected(*connections, port, wanted.pid);
        if (connected == wanted.want_connected)
            co_return core::rojo_toggle_reached(chord, port, connected);
        if (Clock::now() >= deadline)
            co_return core::rojo_toggle_unseen(chord, wanted.want_connected);
    }
}

}  // namespace corvanta::host
