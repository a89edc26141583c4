// Our hook entries in Claude Code's settings: how one is recognised and which port it points at,
// how the seven are installed and taken out again, and the status the page shows. Nothing else in
// the settings is read or changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// In the order they are written and visited.
inline constexpr std::array<std::string_view, 7> HOOK_EVENTS = {
    "SessionStart", "SessionEnd", "UserPromptSubmit", "Stop", "StopFailure", "Notification", "PermissionRequest",
};

// The port an entry of ours points at; nothing for any other entry.
std::optional<std::uint16_t> hook_entry_port(const Json& entry);

// The entry that makes Claude Code post an event to the endpoint on `port`.
Json hook_entry_for(std::uint16_t port);

// The settings' "hooks" object (a copy); absent or null is an empty one. `shown` names the file.
Result<Json> hooks_section_get(const Json& settings, const std::string& shown);

// The event's matcher groups with our entries taken out; an empty list when the event has none.
Json hook_entries_strip(const Json& hooks, std::string_view event);

// The status when the endpoint has no port; the file is not read for it.
Json hooks_status_no_port(const std::string& config_file);

// The status for the endpoint's `port` from the settings as read (or the read's failure).
Json hooks_status_of(const std::string& config_file, std::uint16_t port, const Result<Json>& settings);

// The settings with exactly one group of ours per event, for `port`; our earlier entries are gone.
Result<Json> hooks_install_edit(const Json& settings, std::uint16_t port, const std::string& shown);

// The settings without our entries, or nothing when none stood there (nothing to write).
Result<std::optional<Json>> hooks_uninstall_edit(const Json& settings, const std::string& shown);

}  // namespace corvanta::core
