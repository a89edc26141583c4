/*
 * Builds, inspects, installs and removes one server entry under "mcpServers" in a parsed
 * configuration document. Nothing here reads or writes a file: install and removal return a
 * changed document for the caller to store. The status check compares an existing entry with the
 * same command and switch that the install writes.
 */
#include "core/integrations/mcp_own.hpp"

#include "core/integrations/mcp_scope.hpp"

namespace corvanta::core {

namespace {

// The pointer leads into the document, so it is good only while that document lives unchanged.
// Null covers a missing "mcpServers", one that is not an object, and one without our name.
const Json* own_member(const Json& document) {
    const auto servers = document.find("mcpServers");
    if (servers == document.end() || !servers->is_object())
        return nullptr;
    const auto own = servers->find(k_own_server_name);
    return own == servers->end() ? nullptr : &*own;
}

}  // namespace

Json mcp_own_entry(const std::string& exe) {
    Json entry = Json::object();
    entry["type"] = "stdio";
    entry["command"] = exe;
    entry["args"] = Json::array({std::string(k_own_server_switch)});
    entry["env"] = Json::object();
    return entry;
}

std::vector<std::string> json_str_list(const Json& value) {
    std::vector<std::string> strings;
    if (value.is_array())
        for (const auto& element : value)
            if (element.is_string())
                strings.push_back(element.get<std::string>());
    return strings;
}

Json mcp_own_status_of(const std::string& config_file, const std::string& exe, const Result<Json>& document) {
    Json status = Json::object();
    status["configFile"] = config_file;
    status["command"] = exe;
    status["script"] = exe;
    status["viaElectron"] = false;
    status["scriptExists"] = true;
    if (!document) {
        status["installed"] = false;
        status["current"] = false;
        status["error"] = document.error();
        return status;
    }
    const Json* own = own_member(document.value());
    bool current = false;
    Json installed_script = nullptr;
    if (own && own->is_object()) {
        const auto command = own->find("command");
        const std::string named = command != own->end() && command->is_string() ? command->get<std::string>() : "";
        const auto args = own->find("args");
        const std::vector<std::string> strings = args != own->end() ? json_str_list(*args) : std::vector<std::string>{};
        // An entry naming another executable is installed but not current.
        current = path_same(named, exe) && strings.size() == 1 && strings[0] == k_own_server_switch;
        // Read from the raw array, not from the filtered strings: for [5, "x"] it stays null
        // instead of becoming "x".
        if (args != own->end() && args->is_array() && !args->empty() && args->front().is_string())
            installed_script = args->front();
    }
    // Any value under our name counts as installed, even one that is not an object.
    status["installed"] = own != nullptr;
    status["current"] = current;
    status["installedScript"] = std::move(installed_script);
    return status;
}

Result<Json> mcp_own_installed(Json document, const std::string& exe, const std::string& shown) {
    Json servers = Json::object();
    // An absent or null member starts an empty list. Any other kind is refused, because replacing
    // it would lose what the user has there.
    if (const auto found = document.find("mcpServers"); found != document.end() && !found->is_null()) {
        if (!found->is_object())
            return fail("mcpServers in " + shown + " is not an object, so Corvanta will not rewrite it.");
        servers = *found;
    }
    // The old entry is replaced whole, so extra members or env values in it are not carried over.
    servers[std::string(k_own_server_name)] = mcp_own_entry(exe);
    document["mcpServers"] = std::move(servers);
    return document;
}

std::optional<Json> mcp_own_removed(const Json& document) {
    if (!own_member(document))
        return std::nullopt;
    // The input is const, so the removal works on a copy. own_member has already shown that
    // "mcpServers" is an object, which the erase by name needs.
    Json changed = document;
    // The others keep their order: moving the last server into our place would reorder the user's list.
    changed["mcpServers"].erase(std::string(k_own_server_name));
    return changed;
}

}  // namespace corvanta::core
