// The Studio link's wire rules: pure, so every boundary is tested without a socket.
#include "core/studio/wire.hpp"

#include <limits>
#include <map>

#include "core/base/ascii.hpp"
#include "core/base/percent.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// UTF-8 is checked after decoding because an escape such as %FF is well formed yet yields a byte
// that is not valid text.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::optional<std::string> decoded = percent_decode_strict(text, PercentForm::Form);
    if (!decoded)
        return std::nullopt;
    std::string out = std::move(*decoded);
    if (!utf8_valid(out))
        return std::nullopt;
    return out;
}

// Signs, spaces and the empty text are refused, so "+5" and "" give nothing.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!ascii_digit(c))
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently.
        // After 1844674407370955161 a digit 5 still passes and gives the largest 64-bit value,
        // while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

LinkRoute link_route(std::string_view target) {
    if (const std::size_t query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (target == "/studio/ping")
        return LinkRoute::Ping;
    if (target == "/studio/hello")
        return LinkRoute::Hello;
    if (target == "/studio/poll")
        return LinkRoute::Poll;
    if (target == "/studio/event")
        return LinkRoute::Event;
    return LinkRoute::NotFound;
}

bool link_method_allowed(LinkRoute route, LinkMethod method) {
    switch (route) {
    case LinkRoute::Ping:
    case LinkRoute::Poll:
        return method == LinkMethod::Get || method == LinkMethod::Post;
    case LinkRoute::Hello:
    case LinkRoute::Event:
        return method == LinkMethod::Post;
    case LinkRoute::NotFound:
        return false;
    }
    // Reached just for a value outside the enumerators; the switch has no default, which lets
    // compilers warn when a new route is not handled.
    return false;
}

bool link_route_reads_body(LinkRoute route) { return route == LinkRoute::Hello || route == LinkRoute::Event; }

// A missing header and one with a forbidden byte both come back as empty text, so the caller
// cannot tell them apart. The view points into the header's own storage and must not outlive it.
std::string_view link_token_presented(std::optional<std::string_view> header) {
    if (!header)
        return {};
    for (char c : *header) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
            return {};
    }
    return *header;
}

bool link_host_allowed(std::optional<std::string_view> host, std::uint16_t port) {
    if (!host)
        return false;
    const std::string with_port = ":" + std::to_string(port);
    for (std::string_view name : {"127.0.0.1", "localhost"}) {
        // The whole value is compared, port included, so a bare "localhost" is refused.
        if (ascii_equal_folded(*host, std::string(name) + with_port))
            return true;
    }
    return false;
}

bool json_content_type(std::string_view value) {
    if (const std::size_t parameters = value.find(';'); parameters != std::string_view::npos)
        value = value.substr(0, parameters);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    const std::string type = ascii_lowered(value);
    if (!type.starts_with("application/"))
        return false;
    // 12 is the length of "application/". The view points into `type`, which therefore has to stay
    // alive until the return.
    const std::string_view subtype = std::string_view(type).substr(12);
    // The size test demands something before the suffix: "application/+json" is refused,
    // "application/a+json" accepted.
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

std::optional<PollQuery> poll_query_read(std::string_view query) {
    PollQuery read;
    std::map<std::string, bool> seen;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The rest is taken before the pair is judged, so the loop moves on even when an empty
        // pair, as in "a=1&&b=2", is skipped.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        auto key = percent_decoded(pair.substr(0, equals));
        // A key without "=" has an empty value, so a lone "wait" makes the whole query fail in
        // `unsigned_decimal`.
        auto value = percent_decoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!key || !value)
            return std::nullopt;
        // Duplicates are found after decoding and among ignored keys as well: "wait=5&w%61it=6"
        // names one key twice and is refused.
        if (!seen.emplace(*key, true).second)
            return std::nullopt;
        if (*key == "session") {
            read.session = std::move(*value);
        } else if (*key == "wait") {
            read.wait = unsigned_decimal(*value);
            if (!read.wait)
                return std::nullopt;
        }
    }
    return read;
}

// A missing value, 0, and 25 or more all end in the announced wait; out-of-range requests are not
// clamped to the nearest bound.
std::chrono::seconds poll_wait(std::optional<std::uint64_t> asked) {
    if (asked && *asked >= 1 && *asked <= 24)
        return std::chrono::seconds(*asked);
    return studio_poll_wait_announced;
}

Json result_answer(const Json& body) {
    const Json* value = nullptr;
    bool ok = false;
    if (body.is_object()) {
        if (const auto found = body.find("value"); found != body.end())
            value = &*found;
        if (const auto found = body.find("ok"); found != body.end())
            ok = found->is_boolean() && found->get<bool>();
    }
    // A success without a "value" still carries one, as null. A failure whose value is not text
    // gets the fixed message, so "error" is a string in either case.
    if (ok)
        return Json{{"ok", true}, {"value", value ? *value : Json()}};
    return Json{{"ok", false}, {"error", value && value->is_string() ? *value : Json("the plugin refused")}};
}

StudioCommandPayload studio_command_payload_read(const Json& payload) {
    StudioCommandPayload read;
    if (!payload.is_object())
        return read;
    if (const auto found = payload.find("session"); found != payload.end() && found->is_string())
        read.session = found->get<std::string>();
    if (const auto found = payload.find("name"); found != payload.end() && found->is_string())
        read.name = found->get<std::string>();
    // Arguments are taken whatever their type, null included; the empty object stands in just when
    // the member is absent.
    if (const auto found = payload.find("args"); found != payload.end())
        read.args = *found;
    if (const auto found = payload.find("timeout"); found != payload.end()) {
        // The JSON library keeps unsigned and signed integers apart, hence two branches. The cap
        // keeps a huge unsigned number from turning negative in the signed millisecond count;
        // negative numbers and fractions leave the default of 15000.
        if (found->is_number_unsigned())
            read.timeout = std::chrono::milliseconds(
                std::min<std::uint64_t>(found->get<std::uint64_t>(),
                                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        else if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
            read.timeout = std::chrono::milliseconds(found->get<std::int64_t>());
    }
    return read;
}

}  // namespace corvanta::core
