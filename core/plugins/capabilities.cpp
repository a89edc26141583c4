// Every failure here is the one text the plugin gets back; nothing is logged, and a payload that is
// not an object reads as one with no members.
#include "core/plugins/capabilities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/json_number.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/manifest.hpp"
#include "core/plugins/supervisor_channel.hpp"

namespace corvanta::core {

namespace {

// The pointer leads into `payload` itself and is good only while that value lives unchanged. A
// member holding JSON null gives a pointer to null, not nullptr.
const Json* argument(const Json& payload, std::string_view key) {
    if (!payload.is_object())
        return nullptr;
    auto found = payload.find(key);
    return found == payload.end() ? nullptr : &*found;
}

std::string text_argument(const Json& payload, std::string_view key) {
    const Json* value = argument(payload, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Returns a reference in every case, so a missing key needs a null value that outlives the call.
// That null fails the flag, list and object tests alike, which makes a missing permission a
// refusal.
const Json& permission_value(const Json& permissions, std::string_view key) {
    static const Json absent;
    if (!permissions.is_object())
        return absent;
    auto found = permissions.find(key);
    return found == permissions.end() ? absent : *found;
}

// The https rule, then the host list under `key`; `kind` names both refusals.
Result<std::string> url_target(std::string_view kind, std::string_view key, const Json& payload,
                               const Json& permissions) {
    std::string url = text_argument(payload, "url");
    if (!url_https_check(url))
        return fail(fmt::format("{}: only https URLs may be opened", kind));
    // The host in the refusal comes from the same reading that host_allowed compares, so the text
    // shows what was looked for in the list.
    if (!host_allowed(permission_value(permissions, key), url))
        return fail(fmt::format("{}: {} is not in this plugin's manifest", kind, url_host_bare(url).value_or("")));
    return url;
}

}  // namespace

const CapabilityKindInfo* capability_kind_find(std::string_view name) {
    for (const auto& row : CAPABILITY_KINDS)
        if (row.name == name)
            return &row;
    return nullptr;
}

const CapabilityKindInfo& capability_kind_info(CapabilityKind kind) {
    // The result is dereferenced without a test for the end, so every enumerator must have a row
    // in CAPABILITY_KINDS. A new kind needs its row added in the same change.
    return *std::find_if(CAPABILITY_KINDS.begin(), CAPABILITY_KINDS.end(),
                         [kind](const CapabilityKindInfo& row) { return row.kind == kind; });
}

bool permission_flag(const Json& permissions, std::string_view key) {
    const Json& value = permission_value(permissions, key);
    return value.is_boolean() && value.get<bool>();
}

Result<void> capability_permitted(const CapabilityKindInfo& kind, const Json& permissions) {
    const Json& value = permission_value(permissions, kind.permission);
    bool granted = false;
    switch (kind.form) {
        case PermissionForm::None:
            return {};
        case PermissionForm::Flag:
            granted = permission_flag(permissions, kind.permission);
            break;
        case PermissionForm::HostList:
            // Only asks whether the list has an element. Whether a given URL's host is on it is
            // decided later, for `open` and `browse` in url_target.
            granted = value.is_array() && !value.empty();
            break;
        case PermissionForm::Object:
            granted = value.is_object();
            break;
    }
    if (granted)
        return {};
    return fail(fmt::format("{}: this plugin's manifest does not ask for it", kind.permission));
}

Result<const CapabilityKindInfo*> capability_route(std::string_view kind, const Json& permissions) {
    const CapabilityKindInfo* row = capability_kind_find(kind);
    if (!row)
        return fail(fmt::format("unknown capability \"{}\"", kind));
    if (auto permitted = capability_permitted(*row, permissions); !permitted)
        return fail(permitted.error());
    return row;
}

std::optional<std::string> url_host_bare(std::string_view url) {
    std::string_view rest = url;
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
        rest.remove_prefix(scheme_end + 3);
    std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    // The last "@" is taken, so an earlier one counts as part of the user information and never as
    // the start of the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string host;
    // An IPv6 literal holds colons of its own, so it is taken by its brackets instead of being cut
    // at the first ":". "[::1]:80" gives "[::1]".
    if (authority.starts_with('[')) {
        std::string_view inside = authority.substr(1);
        inside = inside.substr(0, std::min(inside.find(']'), inside.size()));
        host = "[" + std::string(inside) + "]";
    } else {
        host = std::string(authority.substr(0, std::min(authority.find(':'), authority.size())));
    }
    host = unicode_lower(host);
    if (host.empty())
        return std::nullopt;
    return host;
}

bool host_allowed(const Json& list, std::string_view url) {
    if (!list.is_array())
        return false;
    const auto host = url_host_bare(url);
    if (!host)
        return false;
    return std::any_of(list.begin(), list.end(), [&](const Json& entry) {
        return entry.is_string() && ascii_equal_folded(entry.get_ref<const std::string&>(), *host);
    });
}

// A refused call leaves the recorded time alone, so retrying does not push the wait further out:
// after a call allowed at 0.0 s, one at 0.4 s is refused and one at 1.0 s is allowed. The table
// keeps one entry for each plugin id ever admitted and drops none.
Result<void> CapabilityThrottle::admit(std::string_view plugin_id, std::string_view kind, Clock::time_point now) {
    auto found = m_last.find(plugin_id);
    if (found != m_last.end() && now - found->second < std::chrono::seconds(1))
        return fail(fmt::format("{}: too soon after the last one", kind));
    if (found != m_last.end())
        found->second = now;
    else
        m_last.emplace(std::string(plugin_id), now);
    return {};
}

Result<std::string> open_target(const Json& payload, const Json& permissions) {
    return url_target("open", "open", payload, permissions);
}

Result<Json> browse_target(const Json& payload, const Json& permissions) {
    auto url = url_target("browse", "browse", payload, permissions);
    if (!url)
        return fail(url.error());
    Json request = Json::object();
    request["url"] = std::move(url.value());
    request["tile"] = text_argument(payload, "tile");
    request["title"] = text_argument(payload, "title");
    return request;
}

Result<Json> browse_answer(const Json& reply) {
    const Json* ok = argument(reply, "ok");
    // Only a JSON true counts as success; 1 or "true" takes the failure path. Success without a
    // usable tile still succeeds, with an empty text.
    if (ok && ok->is_boolean() && ok->get<bool>()) {
        const Json* data = argument(reply, "data");
        Json answer = Json::object();
        answer["tile"] = data ? text_argument(*data, "tile") : std::string();
        return answer;
    }
    const Json* error = argument(reply, "error");
    return fail(fmt::format("browse: {}", error && error->is_string() ? error->get<std::string>()
                                                                      : std::string("Corvanta could not open that page")));
}

double wait_seconds(const Json& payload) {
    const Json* seconds = argument(payload, "seconds");
    if (!seconds || !seconds->is_number())
        return 0;
    // A negative number becomes 0 and 1000 becomes 300.
    return std::clamp(seconds->get<double>(), 0.0, 300.0);
}

std::size_t random_bytes_count(const Json& payload) {
    const Json* count = argument(payload, "count");
    std::uint64_t whole = 1;
    // Unsigned numbers are tested first because the integer test accepts them too, and reading a
    // value above the signed 64-bit range as signed would turn it negative.
    if (count && count->is_number_unsigned()) {
        whole = count->get<std::uint64_t>();
    } else if (count && count->is_number_integer()) {
        whole = count->get<std::int64_t>() < 0 ? 0 : static_cast<std::uint64_t>(count->get<std::int64_t>());
    } else if (count && count->is_number_float()) {
        const double truncated = std::trunc(count->get<double>());
        // Written as a negation so that NaN also lands on 0, since every comparison with NaN is
        // false.
        if (!(truncated > 0))
            whole = 0;
        else if (truncated >= 18446744073709551616.0)
            whole = std::numeric_limits<std::uint64_t>::max();
        else
            whole = static_cast<std::uint64_t>(truncated);
    }
    // Zero and negative counts arrive as 0 and are raised to 1. So 2.9 gives 2, -3 gives 1 and
    // 1e30 gives 64.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(whole, 1, 64));
}

std::string random_bytes_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first, so the byte 0x2f is written as "2f".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::uint64_t usage_days(const Json& payload) {
    const Json* days = argument(payload, "days");
    const auto whole = days ? json_int64(*days) : std::nullopt;
    if (!whole)
        return 7;
    // A whole number out of range is moved to the nearer end, 0 to 1 and 365 to 90; only a value
    // that is no integer falls back to 7.
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(*whole, 1, 90));
}

MediaCall media_call(CapabilityKind kind, const Json& payload) {
    // Any kind other than MediaCommand is answered as a state query, so callers must pass only the
    // two media kinds.
    if (kind != CapabilityKind::MediaCommand)
        return {"state", nullptr};
    const Json* value = argument(payload, "value");
    return {text_argument(payload, "name"), value ? *value : Json(nullptr)};
}

Json capability_resume(const Json& req_id, const Result<Json>& answer) {
    // The failure text travels in the same place as a result, so the receiver has to look at `ok`
    // before reading the value.
    return resume_command(req_id, answer.ok(), answer.ok() ? answer.value() : Json(answer.error()));
}

}  // namespace corvanta::core
