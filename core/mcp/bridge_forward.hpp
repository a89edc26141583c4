// The dashboard's side of a bridge request that goes to the page: how long it waits for the
// page, the event it sends, the answer it makes of the page's reply, and which replies count.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::string_view bridge_window_closed = "the Corvanta window is not open";
inline constexpr std::string_view bridge_no_answer = "Corvanta did not answer in time";
inline constexpr std::string_view bridge_plugins_not_running = "plugins are not running";

// 1,800 s for "launch" and "scenario"; for "wait", min(timeout_s, 600) + 5 s when timeout_s is a
// whole number of at least 1, else 125 s; 30 s for every other verb.
std::chrono::seconds bridge_page_wait(std::string_view verb, const Json& args);

// The "bridge:request" payload: rid, cmd, args.
Json bridge_request_event(std::uint64_t rid, std::string_view verb, const Json& args);

// The answer made of the page's reply: ok (true only for a JSON true), data, error.
Json bridge_page_answer(const Json& reply);

// {ok: false, error}
Json bridge_failure(std::string_view error);

// The pending reply a `bridge_reply` payload names: an object whose `rid` is a non-negative integer.
std::optional<std::uint64_t> bridge_reply_rid(const Json& payload);

}  // namespace corvanta::core
