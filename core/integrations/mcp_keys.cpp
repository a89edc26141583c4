/*
 * Turns the stored JSON text into a McpKeyStore and back, edits that store, and works out which
 * variables a process is given. A change goes from mcp_keys_parse through put, remove or forget to
 * mcp_keys_text, and all state lives in the store the caller passes in. Project folders are
 * matched with path_same, not by their text, so a lookup walks the project map instead of using
 * find(). The two name lists pass through the same environment_pair filter as the variables, so
 * they don't show a pair that is left out.
 */
#include "core/integrations/mcp_keys.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/json.hpp"
#include "core/base/utf8.hpp"
#include "core/integrations/mcp_scope.hpp"

namespace corvanta::core {

namespace {

// Empty values never come from a store; reading one as a key would hand out an empty variable.
McpKeyMap keys_of(const Json& object) {
    McpKeyMap keys;
    for (const auto& [name, value] : object.items())
        if (value.is_string() && !value.get_ref<const std::string&>().empty())
            keys.insert_or_assign(name, value.get<std::string>());
    return keys;
}

Json object_of(const McpKeyMap& keys) {
    Json object = Json::object();
    for (const auto& [name, value] : keys)
        object[name] = value;
    return object;
}

// `project` itself is never empty here. Several folder texts can name one folder ("/p", "/p/"):
// all of them count as that project's.
template <typename Store, typename Visit>
void each_project_map(Store& store, std::string_view project, Visit visit) {
    // The store may be const or not. A visitor may change the keys of the map it is given, but
    // must not add or remove folders while this loop runs.
    for (auto& [folder, keys] : store.projects)
        if (path_same(folder, project))
            visit(keys);
}

// An environment entry is one NUL-ended "name=value" string. A variable "A=B" holding "c" would be
// read back as "A" holding "B=c".
bool environment_name(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A value cut short at a NUL byte would reach the process as a different secret.
bool environment_pair(const std::string& name, const std::string& value) {
    return environment_name(name) && value.find('\0') == std::string::npos;
}

}  // namespace

std::optional<McpKeyStore> mcp_keys_parse(std::string_view text) {
    // The false turns exceptions off, so broken text comes back as a discarded value.
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;

    const auto global = parsed.find("global");
    const auto projects = parsed.find("projects");
    // A string under either name is an older store's variable of that name; anything else but
    // an object there is damage.
    bool shaped = false;
    // This pass only decides between the two layouts. {"global":"x","API":"y"} has no object under
    // either name, so it is read as two plain variables called global and API.
    for (const auto& member : {global, projects}) {
        if (member == parsed.end() || member->is_string())
            continue;
        if (!member->is_object())
            return std::nullopt;
        shaped = true;
    }
    if (!shaped)
        return McpKeyStore{keys_of(parsed), {}};

    McpKeyStore store;
    if (global != parsed.end()) {
        // Still needed after the loop above: with {"global":"x","projects":{}} the second member
        // makes the text shaped while the first is a string. Such a mix is refused.
        if (!global->is_object())
            return std::nullopt;
        store.global = keys_of(*global);
    }
    if (projects != parsed.end()) {
        if (!projects->is_object())
            return std::nullopt;
        for (const auto& [folder, keys] : projects->items()) {
            if (!keys.is_object())
                return std::nullopt;
            McpKeyMap own = keys_of(keys);
            // An empty folder means "no project" in the functions below, so it cannot be a key
            // here. One folder whose value is not an object fails the whole text, whereas a folder
            // left with no usable keys is just skipped.
            if (!folder.empty() && !own.empty())
                store.projects.insert_or_assign(folder, std::move(own));
        }
    }
    return store;
}

Result<std::string> mcp_keys_text(const McpKeyStore& store) {
    auto all_utf8 = [](const McpKeyMap& keys) {
        for (const auto& [name, value] : keys)
            if (!utf8_valid(name) || !utf8_valid(value))
                return false;
        return true;
    };
    const auto not_utf8 = [] { return fail("a name, a value or a project folder is not UTF-8 text"); };
    Json text = Json::object();
    if (!all_utf8(store.global))
        return not_utf8();
    // Both members are written even when empty, so the result is read back as the shaped layout. A
    // variable that is itself named "projects" stays inside "global" and cannot be mistaken for
    // the project list.
    text["global"] = object_of(store.global);
    Json projects = Json::object();
    for (const auto& [folder, keys] : store.projects) {
        // Skipped before the UTF-8 check, so a folder without keys cannot make the whole store
        // fail.
        if (keys.empty())
            continue;
        if (!utf8_valid(folder) || !all_utf8(keys))
            return not_utf8();
        projects[folder] = object_of(keys);
    }
    text["projects"] = std::move(projects);
    // dump() throws on text that is not UTF-8, which is why every string was checked first.
    return text.dump();
}

Result<std::string> mcp_key_name(std::string_view variable) {
    // Only the ends are trimmed: " API_KEY " becomes "API_KEY", while a space inside the name
    // stays.
    const std::string name(unicode_trim(variable));
    if (name.empty())
        return fail("a key needs the name of the variable it goes in.");
    if (!environment_name(name))
        return fail(fmt::format("\"{}\" cannot be the name of an environment variable.", name));
    return name;
}

void mcp_key_put(McpKeyStore& store, const std::string& name, const std::string& value, std::string_view project) {
    if (project.empty()) {
        store.global.insert_or_assign(name, value);
        return;
    }
    // A folder text that already names the project is reused, so "/p/" does not start a second map
    // beside "/p". A new entry is made only when none matches.
    for (auto& [folder, keys] : store.projects)
        if (path_same(folder, project)) {
            keys.insert_or_assign(name, value);
            return;
        }
    store.projects[std::string(project)].insert_or_assign(name, value);
}

bool mcp_key_remove(McpKeyStore& store, const std::string& name, std::string_view project) {
    if (project.empty())
        return store.global.erase(name) > 0;
    bool removed = false;
    // erase() stands before the || so that it runs for every matching folder. With removed first,
    // the short circuit would leave the key in the later ones.
    each_project_map(store, project, [&](McpKeyMap& keys) { removed = keys.erase(name) > 0 || removed; });
    // Keeps the rule that a project without keys has no entry.
    std::erase_if(store.projects, [](const auto& entry) { return entry.second.empty(); });
    return removed;
}

void mcp_key_forget(McpKeyStore& store, const std::string& name, std::string_view project) {
    // With an empty project the first call has already tried the global keys, so the second finds
    // nothing and changes nothing.
    if (!mcp_key_remove(store, name, project))
        mcp_key_remove(store, name, {});
}

std::vector<std::pair<std::string, std::string>> mcp_keys_env_of(const McpKeyStore& store, std::string_view project) {
    McpKeyMap own;
    if (!project.empty())
        each_project_map(store, project, [&](const McpKeyMap& keys) {
            for (const auto& [name, value] : keys)
                own.insert_or_assign(name, value);
        });
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& [name, value] : store.global)
        if (environment_pair(name, value) && !own.contains(name))
            env.emplace_back(name, value);
    for (const auto& [name, value] : own)
        if (environment_pair(name, value))
            env.emplace_back(name, value);
    return env;
}

std::vector<std::string> mcp_key_names_of(const McpKeyStore& store, std::string_view project) {
    std::vector<std::string> names;
    for (auto& [name, value] : mcp_keys_env_of(store, project))
        names.push_back(std::move(name));
    // The pairs come as two ascending runs, global then project: B, D and then A. Only sorting
    // makes that A, B, D.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> mcp_project_key_names_of(const McpKeyStore& store, std::string_view project) {
    McpKeyMap own;
    if (!project.empty())
        each_project_map(store, project, [&](const McpKeyMap& keys) { own.insert(keys.begin(), keys.end()); });
    // The map already holds the names in ascending order, each once, so no sort is needed.
    std::vector<std::string> names;
    for (const auto& [name, value] : own)
        if (environment_pair(name, value))
            names.push_back(name);
    return names;
}

std::optional<std::string> mcp_key_project(const std::optional<std::string>& project_root,
                                           const std::optional<std::string>& project_path) {
    // The root is tried first. One that is only white space counts as not given: root "  " with
    // path "/p " gives "/p".
    for (const auto* given : {&project_root, &project_path})
        if (*given && !unicode_trim(**given).empty())
            return std::string(unicode_trim(**given));
    return std::nullopt;
}

}  // namespace corvanta::core
