// The Studio link's wire rules that need no socket: its routes, the request check's steps, the
// poll query, and the answers that results and page payloads turn into.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::array<std::uint16_t, 5> studio_link_ports = {34990, 34991, 34992, 34993, 34994};
inline constexpr std::uint64_t studio_body_limit = 2 * 1024 * 1024;
inline constexpr std::chrono::seconds studio_poll_wait_announced{25};
inline constexpr std::chrono::milliseconds studio_command_timeout{15000};

enum class LinkRoute { NotFound, Ping, Hello, Poll, Event };
enum class LinkMethod { Get, Post, Other };

// By the path alone (the query cut off), exactly: "/studio/ping/" is no route.
LinkRoute link_route(std::string_view target);
bool link_method_allowed(LinkRoute route, LinkMethod method);
// Hello and event take a JSON body; the other two read none.
bool link_route_reads_body(LinkRoute route);

// The token header's value when every byte is a tab or printable ASCII, else the empty text.
std::string_view link_token_presented(std::optional<std::string_view> header);

// "127.0.0.1:PORT" or "localhost:PORT" (the name in any case) for the bound port; a missing
// Host, another name or another port is what a page of another site sends through DNS rebinding.
bool link_host_allowed(std::optional<std::string_view> host, std::uint16_t port);

// application/json or application/…+json, in any case, with or without parameters.
bool json_content_type(std::string_view value);

struct PollQuery {
    std::string session;
    std::optional<std::uint64_t> wait;
};

// Nothing when the query does not parse: a "wait" that is not an unsigned decimal integer, a key
// given twice, a broken percent escape or text that is not UTF-8. Other keys are ignored.
std::optional<PollQuery> poll_query_read(std::string_view query);

// 1 to 24 seconds as asked; anything else gives 25.
std::chrono::seconds poll_wait(std::optional<std::uint64_t> asked);

// What a "result" event delivers: {"ok":true,"value":…} only for "ok" exactly true, else
// {"ok":false,"error":…} with the value when it is text.
Json result_answer(const Json& body);

struct StudioCommandPayload {
    std::string session;
    std::string name;
    Json args = Json::object();
    std::chrono::milliseconds timeout = studio_command_timeout;
};

// Lenient: a payload that is no object has no members; only a non-negative integer is a time-out.
StudioCommandPayload studio_command_payload_read(const Json& payload);

}  // namespace corvanta::core
