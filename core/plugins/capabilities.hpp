// The gate every capability a plugin asks for passes: which kinds exist, which manifest permission
// each needs, the URL and host rules, the argument readings of the kinds the router answers itself,
// the per-plugin throttle and the "resume" body that carries an answer back to the supervisor.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

enum class CapabilityKind {
    Open,
    Browse,
    Wait,
    RandomBytes,
    ClaudeUsage,
    MediaState,
    MediaCommand,
    Fetch,
    Relay,
    StorageGet,
    StorageSet,
    StorageKeys,
    SecretsGet,
    SecretsSet,
    OAuthToken,
    OAuthClear,
    OAuthStatus,
    OAuthAuthorize,
    AssetsOpen,
    AssetsList,
    AssetsWrite,
    AssetsClose,
};

// How the value under a permission key is tested at call time.
enum class PermissionForm {
    None,      // the kind needs no permission
    Flag,      // exactly the JSON value true
    HostList,  // a JSON array with at least one element
    Object,    // a JSON object, whose contents the kind checks itself
};

struct CapabilityKindInfo {
    CapabilityKind kind;
    std::string_view name;        // as plugins ask for it, compared byte for byte
    std::string_view permission;  // the manifest key; empty when `form` is None
    PermissionForm form;
    bool network;  // uses the shared HTTP client
    bool store;    // uses the plugin store (storage, secrets, OAuth sessions)
    bool assets;   // uses the asset registry
};

// clang-format off
inline constexpr std::array<CapabilityKindInfo, 22> CAPABILITY_KINDS{{
    {CapabilityKind::Open,           "open",            "open",    PermissionForm::HostList, false, false, false},
    {CapabilityKind::Browse,         "browse",          "browse",  PermissionForm::HostList, false, false, false},
    {CapabilityKind::Wait,           "wait",            "",        PermissionForm::None,     false, false, false},
    {CapabilityKind::RandomBytes,    "randomBytes",     "",        PermissionForm::None,     false, false, false},
    {CapabilityKind::ClaudeUsage,    "claude.usage",    "claude",  PermissionForm::Flag,     false, false, false},
    {CapabilityKind::MediaState,     "media.state",     "media",   PermissionForm::Flag,     false, false, false},
    {CapabilityKind::MediaCommand,   "media.command",   "media",   PermissionForm::Flag,     false, false, false},
    {CapabilityKind::Fetch,          "fetch",           "net",     PermissionForm::HostList, true,  false, false},
    {CapabilityKind::Relay,          "relay",           "net",     PermissionForm::HostList, true,  false, false},
    {CapabilityKind::StorageGet,     "storage.get",     "storage", PermissionForm::Flag,     false, true,  false},
    {CapabilityKind::StorageSet,     "storage.set",     "storage", PermissionForm::Flag,     false, true,  false},
    {CapabilityKind::StorageKeys,    "storage.keys",    "storage", PermissionForm::Flag,     false, true,  false},
    {CapabilityKind::SecretsGet,     "secrets.get",     "secrets", PermissionForm::Flag,     false, true,  false},
    {CapabilityKind::SecretsSet,     "secrets.set",     "secrets", PermissionForm::Flag,     false, true,  false},
    {CapabilityKind::OAuthToken,     "oauth.token",     "oauth",   PermissionForm::Object,   true,  true,  false},
    {CapabilityKind::OAuthClear,     "oauth.clear",     "oauth",   PermissionForm::Object,   false, true,  false},
    {CapabilityKind::OAuthStatus,    "oauth.status",    "oauth",   PermissionForm::Object,   false, true,  false},
    {CapabilityKind::OAuthAuthorize, "oauth.authorize", "oauth",   PermissionForm::Object,   true,  true,  false},
    {CapabilityKind::AssetsOpen,     "assets.open",     "assets",  PermissionForm::Flag,     false, false, true},
    {CapabilityKind::AssetsList,     "assets.list",     "assets",  PermissionForm::Flag,     false, false, true},
    {CapabilityKind::AssetsWrite,    "assets.write",    "assets",  PermissionForm::Flag,     false, false, true},
    {CapabilityKind::AssetsClose,    "assets.close",    "assets",  PermissionForm::Flag,     false, false, true},
}};
// clang-format on

// The row of a kind name, letter case included; nothing for a name not in the table.
const CapabilityKindInfo* capability_kind_find(std::string_view name);

const CapabilityKindInfo& capability_kind_info(CapabilityKind kind);

// True when `permissions` is an object whose member `key` is exactly true.
bool permission_flag(const Json& permissions, std::string_view key);

// Success, or "{}: this plugin's manifest does not ask for it" with the kind's permission key.
Result<void> capability_permitted(const CapabilityKindInfo& kind, const Json& permissions);

// The first steps of every call: the kind's row, or the answer that ends the call: "unknown
// capability \"{}\"" (the kind as sent), or the permission refusal. Nothing of the payload is read
// before these.
Result<const CapabilityKindInfo*> capability_route(std::string_view kind, const Json& permissions);

// The lower-cased host of a URL (user information and port removed, an IPv6 literal kept in its
// brackets), or nothing when it is empty.
std::optional<std::string> url_host_bare(std::string_view url);

// True when `list` is an array holding a string equal to the URL's host, ignoring ASCII letter case;
// no wildcard, no subdomain match, the port plays no part.
bool host_allowed(const Json& list, std::string_view url);

// One table for the whole runtime, keyed by plugin id only, so `open` and `browse` share a timer.
// The caller guards it with a lock of its own and passes a monotonic time.
class CapabilityThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Success, and the time recorded; or "{}: too soon after the last one" with `kind`, the time
    // left as it was, when less than a whole second passed since the plugin's last allowed call.
    Result<void> admit(std::string_view plugin_id, std::string_view kind, Clock::time_point now);

private:
    std::map<std::string, Clock::time_point, std::less<>> m_last;
};

// `open` before the throttle: the URL to hand to the open service, or "open: only https URLs may
// be opened" / "open: {} is not in this plugin's manifest" (the host, empty when there is none).
Result<std::string> open_target(const Json& payload, const Json& permissions);

// `browse` before the throttle: {url, tile, title} for the browse service, or the `browse` texts of
// the same two rules.
Result<Json> browse_target(const Json& payload, const Json& permissions);

// What the browse service answered, as the plugin gets it: {tile}, or "browse: {}" with the page's
// error text ("Corvanta could not open that page" when it gave none).
Result<Json> browse_answer(const Json& reply);

// `wait`: any JSON number, 0 when missing or not a number, kept within 0..300 seconds.
double wait_seconds(const Json& payload);

// `randomBytes`: how many bytes, 1 to 64, 1 when missing or not a number.
std::size_t random_bytes_count(const Json& payload);

inline constexpr std::string_view k_no_entropy = "randomBytes: no entropy";

// Two lower-case hexadecimal digits per byte, in order.
std::string random_bytes_hex(std::span<const std::uint8_t> bytes);

// `claude.usage`: a JSON integer kept within 1..90; 7 for a fraction, a text or nothing.
std::uint64_t usage_days(const Json& payload);

// What the media service is asked: ("state", null) for `media.state`; for `media.command` the
// payload's `name` (empty when not text) and `value` (null when missing).
struct MediaCall {
    std::string name;
    Json value;
};
MediaCall media_call(CapabilityKind kind, const Json& payload);

// The body that answers a request: {cmd "resume", reqId, ok, value}, the value being the result on
// success and the failure text on failure.
Json capability_resume(const Json& req_id, const Result<Json>& answer);

}  // namespace corvanta::core
