/*
 * Reads a save request out of loosely typed JSON and either fills a complete request or gives the
 * one sentence that says why not. Fields are checked in a fixed order, project, scope, name type,
 * entry, then name text, and the first failure decides the message. Nothing is stored here.
 */
#include "core/integrations/mcp_save.hpp"

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

constexpr std::string_view k_needs_name = "a server needs a name.";

// Null means the key is absent; a JSON null still gives a pointer, so callers test the type as
// well. The pointer is into `payload` and lives as long as it does.
const Json* member(const Json& payload, std::string_view key) {
    const auto found = payload.find(key);
    return found == payload.end() ? nullptr : &*found;
}

}  // namespace

bool mcp_server_name_ok(std::string_view name) {
    if (name.empty())
        return false;
    for (const char c : name)
        if (!ascii_alnum(c) && c != '-' && c != '_')
            return false;
    return true;
}

std::optional<std::string> mcp_project_arg(const std::optional<std::string>& project) {
    if (!project)
        return std::nullopt;
    const std::string_view trimmed = unicode_trim(*project);
    if (trimmed.empty())
        return std::nullopt;
    // Copied, because `trimmed` only views the argument's text.
    return std::string(trimmed);
}

McpSaveRead mcp_save_read(const Json& payload) {
    if (!payload.is_object())
        return {std::nullopt, fail(std::string(k_needs_name))};
    // The name failure is preset, so the bare `return read` lines below report it. The project is
    // read before anything can fail, so that later failures still carry it.
    McpSaveRead read{std::nullopt, fail(std::string(k_needs_name))};
    const Json* project = member(payload, "project");
    if (project && project->is_string())
        read.project = mcp_project_arg(project->get<std::string>());

    const Json* scope_value = member(payload, "scope");
    // A scope that is absent or not text means "user"; a text that is no scope name fails.
    const std::string scope_text = scope_value && scope_value->is_string() ? scope_value->get<std::string>() : "user";
    const auto scope = scope_parse(scope_text);
    if (!scope) {
        read.request = fail(scope.error());
        return read;
    }
    const Json* name = member(payload, "name");
    if (!name || !name->is_string())
        return read;
    const Json* entry = member(payload, "entry");
    if (!entry || !entry->is_object()) {
        read.request = fail("that is not a server entry.");
        return read;
    }
    const std::string trimmed(unicode_trim(name->get_ref<const std::string&>()));
    if (trimmed.empty())
        return read;
    if (!mcp_server_name_ok(trimmed)) {
        read.request = fail("\"" + trimmed + "\" will not do as a server name — letters, digits, hyphens and underscores only.");
        return read;
    }
    McpSaveRequest request;
    request.scope = scope.value();
    request.project = read.project;
    request.name = trimmed;
    request.entry = *entry;
    // The old name is trimmed but not held to the naming rule, so a server whose name breaks it
    // can still be renamed. With name "files", a from of " files " is no rename and stays unset.
    if (const Json* from = member(payload, "from"); from && from->is_string()) {
        const std::string_view from_name = unicode_trim(from->get_ref<const std::string&>());
        if (!from_name.empty() && from_name != trimmed)
            request.from = std::string(from_name);
    }
    read.request = std::move(request);
    return read;
}

}  // namespace corvanta::core
