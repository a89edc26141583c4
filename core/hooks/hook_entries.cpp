// An entry is ours by its shape alone (an http hook to our path on loopback that reads the tile
// variable), so an installation made for an earlier port is still found and replaced.
#include "core/hooks/hook_entries.hpp"

#include <charconv>
#include <set>

namespace corvanta::core {

namespace {

// hook_entry_for writes with these two pieces and hook_entry_port recognises by them, so changing
// either would leave entries already installed unrecognised.
constexpr std::string_view k_url_head = "http://127.0.0.1:";
constexpr std::string_view k_url_tail = "/hook";

// The type is tested first because get_ref throws on a value that is not a string.
bool is_text(const Json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// The group's "hooks" list when this is a group whose entries can be looked at.
const Json* group_entries(const Json& group) {
    if (!group.is_object())
        return nullptr;
    const auto found = group.find("hooks");
    if (found == group.end() || !found->is_array())
        return nullptr;
    // The pointer leads into the group itself, so it holds only while the group is neither changed
    // nor destroyed.
    return &*found;
}

}  // namespace

// Whatever this accepts is removed by hook_entries_strip and counted by hooks_status_of, so
// loosening a test would take out hooks that belong to someone else. The timeout, the headers and
// the async flag are not looked at, so an entry that differs only there is still recognised.
std::optional<std::uint16_t> hook_entry_port(const Json& entry) {
    if (!entry.is_object())
        return std::nullopt;
    const auto type = entry.find("type");
    if (type == entry.end() || !is_text(*type, "http"))
        return std::nullopt;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string())
        return std::nullopt;
    const std::string_view text = url->get_ref<const std::string&>();
    // Demands at least one character between head and tail. They are 17 and 5 long, so a URL of 22
    // characters, with no port at all, is refused.
    if (text.size() <= k_url_head.size() + k_url_tail.size() || !text.starts_with(k_url_head) ||
        !text.ends_with(k_url_tail))
        return std::nullopt;
    const std::string_view middle = text.substr(k_url_head.size(), text.size() - k_url_head.size() - k_url_tail.size());
    // Digits only: from_chars alone would also take what follows a leading number.
    if (middle.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(middle.data(), middle.data() + middle.size(), port);
    // A number above 65535 does not fit the type and comes back as an error, so "70000" makes the
    // entry a foreign one.
    if (error != std::errc() || end != middle.data() + middle.size())
        return std::nullopt;
    const auto allowed = entry.find("allowedEnvVars");
    if (allowed == entry.end() || !allowed->is_array())
        return std::nullopt;
    // Other names in the list, and their order, make no difference.
    for (const Json& name : *allowed)
        if (is_text(name, "CORVANTA_TILE"))
            return port;
    return std::nullopt;
}

// The headers name environment variables instead of holding their values, so neither the token nor
// the tile ends up in the settings. Both names are repeated in allowedEnvVars, where
// hook_entry_port looks for the tile's; without it the entry could not be found again.
Json hook_entry_for(std::uint16_t port) {
    Json headers = Json::object();
    headers["X-Corvanta-Token"] = "$CORVANTA_HOOK_TOKEN";
    headers["X-Corvanta-Tile"] = "$CORVANTA_TILE";
    Json entry = Json::object();
    entry["type"] = "http";
    entry["url"] = std::string(k_url_head) + std::to_string(port) + std::string(k_url_tail);
    entry["timeout"] = 5;
    entry["async"] = true;
    entry["headers"] = std::move(headers);
    entry["allowedEnvVars"] = Json::array({"CORVANTA_HOOK_TOKEN", "CORVANTA_TILE"});
    return entry;
}

// A value of another type is refused, not replaced, so an install or uninstall ends with this
// message and the section stays as it was.
Result<Json> hooks_section_get(const Json& settings, const std::string& shown) {
    const auto found = settings.find("hooks");
    if (found == settings.end() || found->is_null())
        return Json::object();
    if (!found->is_object())
        return fail("hooks in " + shown + " is not an object, so Corvanta will not rewrite it.");
    return *found;
}

// Builds a new list and leaves `hooks` alone, which lets hooks_uninstall_edit compare the result
// with the original.
Json hook_entries_strip(const Json& hooks, std::string_view event) {
    Json kept = Json::array();
    const auto groups = hooks.find(std::string(event));
    if (groups == hooks.end() || !groups->is_array())
        return kept;
    for (const Json& group : *groups) {
        const Json* entries = group_entries(group);
        // A group of a shape not understood here is carried over as it stands.
        if (!entries) {
            kept.push_back(group);
            continue;
        }
        Json others = Json::array();
        for (const Json& entry : *entries)
            if (!hook_entry_port(entry))
                others.push_back(entry);
        // Three outcomes. Nothing of ours was in the group: it is kept unchanged. Only our entries
        // were in it and "hooks" is its sole member: it goes altogether. Otherwise it stays with
        // the remaining entries, even if that list is now empty, so a group with a matcher of its
        // own keeps that matcher.
        if (others.size() == entries->size()) {
            kept.push_back(group);
        } else if (others.empty() && group.size() == 1) {
            continue;
        } else {
            Json copy = group;
            copy["hooks"] = std::move(others);
            kept.push_back(std::move(copy));
        }
    }
    return kept;
}

// The reply has no installedPorts member, just as when the settings cannot be read.
Json hooks_status_no_port(const std::string& config_file) {
    Json status = Json::object();
    status["configFile"] = config_file;
    status["port"] = nullptr;
    status["events"] = HOOK_EVENTS.size();
    status["installed"] = false;
    status["current"] = false;
    status["error"] = "Corvanta could not open a port for hooks — another program is using them.";
    return status;
}

Json hooks_status_of(const std::string& config_file, std::uint16_t port, const Result<Json>& settings) {
    Json status = Json::object();
    status["configFile"] = config_file;
    status["port"] = port;
    status["events"] = HOOK_EVENTS.size();
    // A failed read and an unusable section end up in one Result, so the branch below reports
    // both. The settings are dereferenced only when the read succeeded.
    Result<Json> hooks = settings ? hooks_section_get(*settings, config_file) : Result<Json>(fail(settings.error()));
    if (!hooks) {
        status["installed"] = false;
        status["current"] = false;
        status["error"] = hooks.error();
        return status;
    }
    std::size_t count = 0;
    // A set, so several entries for the same port count as one port.
    std::set<std::uint16_t> ports;
    for (std::string_view event : HOOK_EVENTS) {
        const auto groups = hooks->find(std::string(event));
        if (groups == hooks->end() || !groups->is_array())
            continue;
        for (const Json& group : *groups) {
            const Json* entries = group_entries(group);
            if (!entries)
                continue;
            for (const Json& entry : *entries) {
                if (const auto at = hook_entry_port(entry)) {
                    ++count;
                    ports.insert(*at);
                }
            }
        }
    }
    // One entry of ours is enough for "installed", while "current" needs exactly seven in total,
    // all on the endpoint's port. Seven entries for port 5000 with the endpoint now on 5001 are
    // installed but not current. The size test also guards the dereference of begin().
    status["installed"] = count > 0;
    status["current"] = count == HOOK_EVENTS.size() && ports.size() == 1 && *ports.begin() == port;
    status["installedPorts"] = Json(ports);
    return status;
}

Result<Json> hooks_install_edit(const Json& settings, std::uint16_t port, const std::string& shown) {
    Json hooks = CORVANTA_TRY(hooks_section_get(settings, shown));
    const Json entry = hook_entry_for(port);
    for (std::string_view event : HOOK_EVENTS) {
        // Stripping before adding makes the edit repeatable: a second install for the same port
        // yields the same settings, and one for a new port replaces the old entry. Our group goes
        // last, behind those already there.
        Json groups = hook_entries_strip(hooks, event);
        groups.push_back(Json{{"hooks", Json::array({entry})}});
        hooks[std::string(event)] = std::move(groups);
    }
    // The edit is made on a copy in which only "hooks" is replaced.
    Json edited = settings;
    edited["hooks"] = std::move(hooks);
    return edited;
}

Result<std::optional<Json>> hooks_uninstall_edit(const Json& settings, const std::string& shown) {
    Json hooks = CORVANTA_TRY(hooks_section_get(settings, shown));
    bool changed = false;
    for (std::string_view event : HOOK_EVENTS) {
        const std::string name(event);
        const auto groups = hooks.find(name);
        // A value that is not a list must be skipped here: hook_entries_strip answers an empty
        // list for it, which would count as a change and erase the value.
        if (groups == hooks.end() || !groups->is_array() || groups->empty())
            continue;
        Json kept = hook_entries_strip(hooks, event);
        // Equal means nothing of ours was there. `groups` points into `hooks`, so it must not be
        // used after the erase or assignment below.
        if (kept == *groups)
            continue;
        changed = true;
        // A plain erase: the other events keep their order.
        if (kept.empty())
            hooks.erase(name);
        else
            hooks[name] = std::move(kept);
    }
    // An empty optional is success without a change, distinct from the failure of the section
    // check above.
    if (!changed)
        return std::optional<Json>();
    Json edited = settings;
    // Reached only after a change, so the section is removed when our entries were all it held,
    // while a "hooks" that was empty from the start is left alone.
    if (hooks.empty())
        edited.erase("hooks");
    else
        edited["hooks"] = std::move(hooks);
    return std::optional<Json>(std::move(edited));
}

}  // namespace corvanta::core
