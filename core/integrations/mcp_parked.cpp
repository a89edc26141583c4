/*
 * Reads and writes the list of parked servers as JSON text and compares records by identity. Text
 * that is not a list at all is marked damaged, while a single bad item is left out without that
 * mark. Both directions use the same four members, so a written record can be read back.
 */
#include "core/integrations/mcp_parked.hpp"

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

std::optional<ParkedServer> parked_entry_read(const Json& item) {
    if (!item.is_object())
        return std::nullopt;
    const auto name = item.find("name");
    const auto scope = item.find("scope");
    // Name and scope are required. A missing or non-string project just leaves the record without
    // one, and a missing entry stays null.
    if (name == item.end() || !name->is_string() || scope == item.end() || !scope->is_string())
        return std::nullopt;
    const auto parsed = scope_parse(scope->get_ref<const std::string&>());
    if (!parsed)
        return std::nullopt;
    ParkedServer server;
    server.name = name->get<std::string>();
    server.scope = parsed.value();
    if (const auto project = item.find("project"); project != item.end() && project->is_string())
        server.project = project->get<std::string>();
    if (const auto entry = item.find("entry"); entry != item.end())
        server.entry = *entry;
    return server;
}

ParkedList parked_parse(const std::optional<std::string>& text) {
    ParkedList list;
    // An absent or blank file is a normal empty list, not a damaged one.
    if (!text || unicode_trim(*text).empty())
        return list;
    Json document;
    // Encoding and depth are checked on the raw text, before any tree is built from it. Failing
    // either is treated like a parse error.
    if (utf8_valid(*text) && json_depth(*text) <= json_depth_limit)
        document = Json::parse(*text, nullptr, false);
    else
        document = Json(Json::value_t::discarded);
    // Members are looked up only on an object; otherwise end() stands in and the next test marks
    // the list damaged.
    const auto servers = document.is_object() ? document.find("servers") : document.end();
    if (document.is_discarded() || !document.is_object() || servers == document.end() || !servers->is_array()) {
        list.damaged = true;
        return list;
    }
    for (const auto& item : *servers)
        if (auto server = parked_entry_read(item))
            list.servers.push_back(std::move(*server));
    return list;
}

Result<std::string> parked_text(const std::vector<ParkedServer>& servers) {
    Json records = Json::array();
    for (const auto& server : servers) {
        Json record = Json::object();
        record["name"] = server.name;
        record["scope"] = scope_name(server.scope);
        record["project"] = server.project ? Json(*server.project) : Json(nullptr);
        record["entry"] = server.entry;
        records.push_back(std::move(record));
    }
    Json document = Json::object();
    document["servers"] = std::move(records);
    try {
        // The strict handler throws on text that is not UTF-8, and the catch turns that into a
        // failure. Replacing the bytes instead would quietly change a name or an entry.
        return document.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
    } catch (const Json::exception& error) {
        return fail(std::string("could not serialise the disabled list: ") + error.what());
    }
}

bool parked_is(const ParkedServer& server, McpScope scope, const std::optional<std::string>& project,
               std::string_view name) {
    // Both sides must have a project or both lack one. That also makes the dereference of
    // server.project below valid.
    if (server.name != name || server.scope != scope || server.project.has_value() != project.has_value())
        return false;
    return !project || path_same(*server.project, *project);
}

}  // namespace corvanta::core
