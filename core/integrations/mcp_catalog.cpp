/*
 * Turns catalogue text into accepted entries, then answers questions about them: what is
 * installed, which keys are stored, and what server entry an install writes. Text passes through
 * mcp_catalog_parse, which filters the "servers" array with mcp_catalog_next. The listing and the
 * build work on those raw entries and leave them unchanged. No state is shared between calls; key
 * storage is reached through the test passed in. Members are looked up with a helper that
 * tolerates wrong shapes, so a malformed optional member counts as absent.
 */
#include "core/integrations/mcp_catalog.hpp"

#include <regex>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Only the empty string is refused: a text of blanks counts as non-empty, since nothing is trimmed
// here.
bool nonempty_text(const Json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// The pointer leads into `object` itself, so it holds only while that value lives and is not
// changed. A member whose value is JSON null still gives a non-null pointer, which is why callers
// test the type as well.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool accepted(const Json& item) {
    if (!item.is_object())
        return false;
    const Json* id = member(item, "id");
    const Json* entry = member(item, "entry");
    if (!id || !nonempty_text(*id) || !entry || !entry->is_object())
        return false;
    const Json* command = member(*entry, "command");
    const Json* url = member(*entry, "url");
    return (command && nonempty_text(*command)) || (url && nonempty_text(*url));
}

// nlohmann's sentence is "[json.exception.parse_error.101] parse error at line L, column C: reason".
std::string parse_fault(const std::string& what) {
    static const std::regex positioned(R"(^\[json\.exception\.[a-z_]+\.\d+\] parse error at line (\d+), column (\d+): (.*)$)");
    static const std::regex plain(R"(^\[json\.exception\.[a-z_]+\.\d+\] (?:parse error: )?(.*)$)");
    std::smatch found;
    if (std::regex_match(what, found, positioned))
        return found[3].str() + " at line " + found[1].str() + " column " + found[2].str();
    if (std::regex_match(what, found, plain))
        return found[1].str();
    return what;
}

}  // namespace

std::optional<Json> mcp_catalog_next(Json::const_iterator& at, Json::const_iterator end) {
    while (at != end) {
        const Json& item = *at;
        // The step comes before the test, so a refused item is passed over and the caller's
        // iterator already stands after the item returned. Calling again with the same iterator
        // continues the walk.
        ++at;
        if (accepted(item))
            return item;
    }
    return std::nullopt;
}

Result<std::vector<Json>> mcp_catalog_parse(std::string_view text) {
    // The reader would skip a byte-order mark; a copy that starts with one is refused instead, as
    // the agents' own readers refuse it.
    if (text.starts_with("\xEF\xBB\xBF"))
        return fail("unexpected byte-order mark at line 1 column 1");
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& error) {
        return fail(parse_fault(error.what()));
    }
    // A document whose root is not an object ends here too, because the lookup then gives null. An
    // empty array is no failure and yields an empty list.
    const Json* servers = member(document, "servers");
    if (!servers || !servers->is_array())
        return fail("there is no \"servers\" array in it");
    std::vector<Json> entries;
    auto at = servers->cbegin();
    while (auto next = mcp_catalog_next(at, servers->cend()))
        entries.push_back(std::move(*next));
    return entries;
}

McpCatalog mcp_catalog_from_copy(std::string_view label, const std::string& path, std::string_view text) {
    McpCatalog catalog;
    catalog.source = path;
    auto parsed = mcp_catalog_parse(text);
    // On failure the list stays empty and the reason goes into `error`; no other copy is tried
    // from here.
    if (parsed)
        catalog.servers = std::move(parsed.value());
    else
        catalog.error = "the " + std::string(label) + " catalog could not be read: " + parsed.error();
    return catalog;
}

McpCatalog mcp_catalog_builtin() {
    McpCatalog catalog;
    catalog.source = "built in";
    if (auto parsed = mcp_catalog_parse(mcp_catalog_builtin_text()))
        catalog.servers = std::move(parsed.value());
    return catalog;
}

// An empty "name" is still a text and is returned as it is, without turning to the "id".
std::string mcp_catalog_key(const Json& entry) {
    if (const Json* name = member(entry, "name"); name && name->is_string())
        return name->get<std::string>();
    const Json* id = member(entry, "id");
    return id && id->is_string() ? id->get<std::string>() : std::string();
}

McpScope mcp_catalog_scope(const Json& entry) {
    if (const Json* scope = member(entry, "scope"); scope && scope->is_string()) {
        // The comparison is exact, so "Project" with a capital falls through to the user scope.
        if (*scope == "project")
            return McpScope::Project;
        if (*scope == "local")
            return McpScope::Local;
    }
    return McpScope::User;
}

std::vector<McpCatalogSecret> mcp_catalog_secrets(const Json& entry) {
    std::vector<McpCatalogSecret> secrets;
    const Json* list = member(entry, "secrets");
    if (!list || !list->is_array())
        return secrets;
    // An item that is not an object has no "var" to find, so it is skipped like one without a text
    // "var".
    for (const Json& item : *list) {
        const Json* var = member(item, "var");
        if (!var || !var->is_string())
            continue;
        McpCatalogSecret secret;
        secret.var = var->get<std::string>();
        const Json* label = member(item, "label");
        secret.label = label && label->is_string() ? label->get<std::string>() : secret.var;
        const Json* required = member(item, "required");
        // Only a JSON true makes a secret required; the text "true" or the number 1 leaves it
        // optional.
        secret.required = required && required->is_boolean() && required->get<bool>();
        secrets.push_back(std::move(secret));
    }
    return secrets;
}

Json mcp_catalog_list_of(const McpCatalog& catalog, const Json& panel, const McpKeyStoredTest& stored,
                         bool secrets_available) {
    const Json* rows = member(panel, "servers");
    Json servers = Json::array();
    for (const Json& entry : catalog.servers) {
        const std::string key = mcp_catalog_key(entry);
        const std::string_view scope = scope_name(mcp_catalog_scope(entry));
        const Json* row_found = nullptr;
        if (rows && rows->is_array())
            for (const Json& row : *rows) {
                const Json* name = member(row, "name");
                const Json* row_scope = member(row, "scope");
                // Both key and scope must agree. An entry meant for the user scope is not shown as
                // installed because a project row has the same name. The first matching row
                // decides "enabled".
                if (name && *name == key && row_scope && *row_scope == scope) {
                    row_found = &row;
                    break;
                }
            }
        // The copy keeps the catalogue's entry as it was; members of the same names in the
        // document are overwritten in the copy.
        Json listed = entry;
        listed["installed"] = row_found != nullptr;
        const Json* enabled = row_found ? member(*row_found, "enabled") : nullptr;
        listed["enabled"] = enabled && enabled->is_boolean() && enabled->get<bool>();
        Json keys = Json::array();
        for (const auto& secret : mcp_catalog_secrets(entry))
            if (stored(secret.var))
                keys.push_back(secret.var);
        listed["storedKeys"] = std::move(keys);
        servers.push_back(std::move(listed));
    }
    Json answer = Json::object();
    answer["servers"] = std::move(servers);
    answer["source"] = catalog.source;
    answer["error"] = catalog.error ? Json(*catalog.error) : Json(nullptr);
    answer["secretsAvailable"] = secrets_available;
    return answer;
}

std::optional<std::string> mcp_catalog_answer(const Json& answers, const std::string& var) {
    const Json* answer = member(answers, var);
    if (answer && nonempty_text(*answer))
        return answer->get<std::string>();
    return std::nullopt;
}

Json mcp_catalog_entry_build(const Json& entry, const Json& answers, const McpKeyStoredTest& stored) {
    const Json* own = member(entry, "entry");
    Json built = own && own->is_object() ? *own : Json::object();
    // This points into `built`, so the env is copied out before `built` is changed below.
    const Json* own_env = member(built, "env");
    Json env = own_env && own_env->is_object() ? *own_env : Json::object();
    if (const Json* fields = member(entry, "fields"); fields && fields->is_array())
        for (const Json& field : *fields) {
            const Json* var = member(field, "var");
            if (!var || !var->is_string())
                continue;
            const std::string name = var->get<std::string>();
            // An answer wins over the default, and the default over a value already in the entry's
            // env. With PS_VERSION "2024" in the env and as default, the answer "2023" writes
            // "2023". With neither answer nor default, the existing value stays.
            if (auto answer = mcp_catalog_answer(answers, name)) {
                env[name] = *answer;
            } else if (const Json* fallback = member(field, "default"); fallback && nonempty_text(*fallback)) {
                env[name] = *fallback;
            }
        }
    // Running after the fields lets the reference replace any answer written under the same name.
    // An answered FIGMA_API_KEY is written as "${FIGMA_API_KEY}". A required secret that is
    // neither answered nor stored is simply left out, with no failure.
    for (const auto& secret : mcp_catalog_secrets(entry))
        if (mcp_catalog_answer(answers, secret.var) || stored(secret.var))
            env[secret.var] = "${" + secret.var + "}";
    // An empty env is dropped altogether, even if the entry had an empty or malformed one.
    if (!env.empty())
        built["env"] = std::move(env);  // in place when the entry had one, else appended
    else
        built.erase("env");
    return built;
}

std::optional<std::string> mcp_catalog_request_project(const Json& payload) {
    const Json* project = member(payload, "project");
    if (!project || !project->is_string())
        return std::nullopt;
    // The trimmed view refers to the payload's own text, hence the copy on return.
    const std::string_view trimmed = unicode_trim(project->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

Result<McpCatalogRequest> mcp_catalog_request_read(const Json& payload) {
    McpCatalogRequest request;
    request.project = mcp_catalog_request_project(payload);
    const Json* id = member(payload, "id");
    if (!id || !id->is_string())
        return fail("nothing was chosen to install.");
    request.id = id->get<std::string>();
    // An absent or non-text scope leaves the request's scope unset, while a text that scope_parse
    // refuses fails the whole request.
    if (const Json* scope = member(payload, "scope"); scope && scope->is_string()) {
        auto parsed = scope_parse(scope->get_ref<const std::string&>());
        if (!parsed)
            return fail("\"" + scope->get<std::string>() + "\" is not a scope Claude Code has.");
        request.scope = parsed.value();
    }
    if (const Json* answers = member(payload, "answers"); answers && answers->is_object())
        request.answers = *answers;
    return request;
}

std::string mcp_catalog_missing_text(std::string_view id) {
    return "there is no \"" + std::string(id) + "\" in the catalog.";
}

std::string mcp_catalog_secret_needed_text(std::string_view label) {
    return std::string(label) + " is needed before this one can be installed.";
}

}  // namespace corvanta::core
