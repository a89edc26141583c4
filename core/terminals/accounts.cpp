// Accounts are read afresh from each settings snapshot: nothing here caches, so a change made in
// the settings shows in the next terminal or chat started.
#include "core/terminals/accounts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/file_slug.hpp"
#include "core/base/utf8.hpp"
#include "core/projects/paths.hpp"

namespace corvanta::core {

namespace {

// The order matters: `agent_cli_info` indexes this table by position, with Claude at 0. The first
// column is also the key used in the settings and the folder name under the accounts root.
constexpr std::array<AgentCliInfo, 2> k_cli_info = {{
    {"claude", "Claude Code", "CLAUDE_CONFIG_DIR", "claude", "claude"},
    {"codex", "Codex", "CODEX_HOME", "codex login", "codex"},
}};

// Folder names run "work", "work-2", … "work-98".
constexpr int k_folder_candidates = 98;

std::string_view word_of(AgentCli cli) { return agent_cli_info(cli).word; }

// A member that is a string, trimmed; empty otherwise.
std::string trimmed_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return std::string(unicode_trim(found->get_ref<const std::string&>()));
}

bool string_equal_to(const Json& value, std::string_view id) {
    return value.is_string() && value.get_ref<const std::string&>() == id;
}

// The id the first `projectAccounts` entry for this project gives the tool; later entries for the
// same project are never consulted.
std::optional<std::string> project_account_id(const Json& settings, std::string_view project_path, AgentCli cli) {
    // Without a project there is no entry to match, so the search ends before any key is compared.
    if (project_path.empty())
        return std::nullopt;
    const auto projects = settings.find("projectAccounts");
    if (projects == settings.end() || !projects->is_object())
        return std::nullopt;
    for (const auto& [key, value] : projects->items()) {
        // Keys are compared as paths through `path_eq`, not looked up as exact text.
        if (!path_eq(project_path, key))
            continue;
        // The matching entry settles the answer even when it is malformed or silent about this
        // tool; `account_resolve` then goes on to the global default.
        if (!value.is_object())
            return std::nullopt;
        std::string id = trimmed_member(value, word_of(cli));
        if (id.empty())
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

}  // namespace

const AgentCliInfo& agent_cli_info(AgentCli cli) { return k_cli_info[cli == AgentCli::Claude ? 0 : 1]; }

std::optional<AgentCli> agent_cli_parse(std::string_view word) {
    for (AgentCli cli : k_agent_clis)
        if (word == word_of(cli))
            return cli;
    return std::nullopt;
}

// The fallback shares the return after the switch, so a value outside the enumerators also gets a
// word.
std::string_view account_source_word(AccountSource source) {
    switch (source) {
    case AccountSource::Tile: return "tile";
    case AccountSource::Project: return "project";
    case AccountSource::Global: return "global";
    case AccountSource::Fallback: break;
    }
    return "fallback";
}

// The directory is empty because this account stands for the tool's own default location;
// `account_env` sets no variable for it. For Codex the name reads "Default (Codex)".
Account account_builtin(AgentCli cli) {
    return {std::string(k_builtin_account_id), fmt::format("Default ({})", agent_cli_info(cli).label), {}, cli};
}

// Reads leniently: an unusable entry is skipped and the rest still load, in stored order. Missing
// or non-array "accounts" gives an empty list.
std::vector<Account> accounts_parse(const Json& settings) {
    std::vector<Account> accounts;
    const auto stored = settings.find("accounts");
    if (stored == settings.end() || !stored->is_array())
        return accounts;
    for (const Json& entry : *stored) {
        if (!entry.is_object())
            continue;
        Account account;
        account.id = trimmed_member(entry, "id");
        // The built-in id is reserved. Code below recognises the built-in account by id alone, so
        // a stored entry using it would lose its directory in `account_env`.
        if (account.id.empty() || account.id == k_builtin_account_id)
            continue;
        const auto cli = entry.find("cli");
        if (cli == entry.end() || !cli->is_string())
            continue;
        const auto parsed = agent_cli_parse(cli->get_ref<const std::string&>());
        if (!parsed)
            continue;
        account.cli = *parsed;
        account.dir = trimmed_member(entry, "dir");
        // An account without a directory has nothing to put in the tool's environment variable, so
        // it is dropped.
        if (account.dir.empty())
            continue;
        const auto name = entry.find("name");
        account.name = name != entry.end() && name->is_string() ? trimmed_member(entry, "name") : account.id;
        // Covers a name that was a string but blank after trimming, so each parsed account has
        // something to show.
        if (account.name.empty())
            account.name = account.id;
        // Ids are unique across both tools: the first usable entry wins, even if a later one with
        // that id is for the other tool. The check comes last, so a skipped entry does not block a
        // good one with the same id.
        bool seen = false;
        for (const Account& earlier : accounts)
            seen = seen || earlier.id == account.id;
        if (!seen)
            accounts.push_back(std::move(account));
    }
    return accounts;
}

std::vector<Account> accounts_of_cli(const Json& settings, AgentCli cli) {
    // The built-in account leads the list, so it is not empty and an explicit choice of the
    // built-in id can be found like any other.
    std::vector<Account> accounts{account_builtin(cli)};
    for (Account& account : accounts_parse(settings))
        if (account.cli == cli)
            accounts.push_back(std::move(account));
    return accounts;
}

// No wanted id and an id that matches nothing both give an empty result, which is how
// `account_resolve` moves on to its next source.
std::optional<AccountView> account_find(const std::vector<Account>& accounts,
                                        const std::optional<std::string>& wanted, AgentCli cli,
                                        AccountSource source) {
    if (!wanted)
        return std::nullopt;
    for (const Account& account : accounts)
        if (account.cli == cli && account.id == *wanted)
            return AccountView{account, source};
    return std::nullopt;
}

// The id is returned as stored, without checking that such an account exists; `account_resolve`
// does that through `account_find`.
std::optional<std::string> account_default_id(const Json& settings, AgentCli cli) {
    const auto defaults = settings.find("accountDefault");
    if (defaults == settings.end() || !defaults->is_object())
        return std::nullopt;
    std::string id = trimmed_member(*defaults, word_of(cli));
    if (id.empty())
        return std::nullopt;
    return id;
}

// Tries the explicit id, the project's choice, then the global default, and ends with the built-in
// account, so there is always an answer. A stale id does not stop the search: if the explicit id
// is gone and the project names the existing "work", the result is "work" with source "project".
// Choosing the built-in id does stop it, and so overrides the project.
AccountView account_resolve(const Json& settings, std::string_view project_path,
                            const std::optional<std::string>& explicit_id, AgentCli cli) {
    const std::vector<Account> accounts = accounts_of_cli(settings, cli);
    if (auto chosen = account_find(accounts, explicit_id, cli, AccountSource::Tile))
        return std::move(*chosen);
    if (auto project = account_find(accounts, project_account_id(settings, project_path, cli), cli,
                                    AccountSource::Project))
        return std::move(*project);
    if (auto global = account_find(accounts, account_default_id(settings, cli), cli, AccountSource::Global))
        return std::move(*global);
    return AccountView{account_builtin(cli), AccountSource::Fallback};
}

EnvPairs account_env(const Json& settings, std::string_view project_path,
                     const std::optional<std::string>& explicit_id) {
    EnvPairs pairs;
    for (AgentCli cli : k_agent_clis) {
        // One explicit id is tried for both tools. It matches just the tool that owns the account,
        // and the other tool falls through to its project or global choice; the built-in id
        // matches both.
        AccountView view = account_resolve(settings, project_path, explicit_id, cli);
        // Leaving the variable out, instead of setting it empty, lets the tool use its usual
        // directory.
        if (view.account.id != k_builtin_account_id)
            pairs.emplace_back(agent_cli_info(cli).env_var, std::move(view.account.dir));
    }
    return pairs;
}

Json account_view_json(const AccountView& view) {
    Json json = Json::object();
    json["cli"] = word_of(view.account.cli);
    json["id"] = view.account.id;
    json["name"] = view.account.name;
    json["dir"] = view.account.dir;
    // True for the built-in account, not for the one chosen in "accountDefault"; `source` tells
    // how the choice was made.
    json["isDefault"] = view.account.id == k_builtin_account_id;
    json["source"] = account_source_word(view.source);
    return json;
}

Json account_json(const Account& account) {
    Json json = Json::object();
    json["id"] = account.id;
    json["name"] = account.name;
    json["cli"] = word_of(account.cli);
    json["dir"] = account.dir;
    json["isDefault"] = account.id == k_builtin_account_id;
    return json;
}

Json accounts_list_json(const Json& settings) {
    Json clis = Json::array();
    for (AgentCli cli : k_agent_clis) {
        const AgentCliInfo& info = agent_cli_info(cli);
        Json entry = Json::object();
        entry["cli"] = info.word;
        entry["label"] = info.label;
        entry["envVar"] = info.env_var;
        entry["loginCommand"] = info.login_command;
        entry["startupCommand"] = info.startup_command;
        const auto chosen = account_default_id(settings, cli);
        // Null means no default is stored. An id given here may belong to no account in the list
        // below, since it is passed on unchecked.
        entry["default"] = chosen ? Json(*chosen) : Json(nullptr);
        Json accounts = Json::array();
        for (const Account& account : accounts_of_cli(settings, cli))
            accounts.push_back(account_json(account));
        entry["accounts"] = std::move(accounts);
        clis.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["clis"] = std::move(clis);
    return answer;
}

std::string accounts_root(std::string_view app_data) { return path_join(app_data, "accounts"); }

// The layout is app data, "accounts", the tool's word, then the folder, so both tools can use the
// same folder name without clashing.
std::string account_dir(std::string_view app_data, AgentCli cli, std::string_view folder) {
    return path_join(path_join(accounts_root(app_data), word_of(cli)), folder);
}

// Gives 98 names in order of preference: the bare stem, then the stem with 2 to 98. A name that
// yields no slug uses the stem "account".
std::vector<std::string> account_folder_candidates(std::string_view trimmed_name) {
    const std::string stem = file_slug(trimmed_name, "-account").value_or("account");
    std::vector<std::string> candidates{stem};
    for (int number = 2; number <= k_folder_candidates; ++number)
        candidates.push_back(fmt::format("{}-{}", stem, number));
    return candidates;
}

Result<AccountAddRequest> account_add_check(const Json& settings, std::string_view cli_word,
                                            std::string_view name) {
    const auto cli = agent_cli_parse(cli_word);
    if (!cli)
        return fail(fmt::format("unknown CLI: {}", cli_word));
    AccountAddRequest request;
    request.cli = *cli;
    request.name = std::string(unicode_trim(name));
    if (request.name.empty())
        return fail("an account needs a name");
    // Names need to be unique within one tool, ignoring ASCII case: a second "Work" is refused for
    // Claude when "work" exists there, but allowed for Codex.
    for (const Account& account : accounts_parse(settings)) {
        if (account.cli != *cli)
            continue;
        if (ascii_equal_folded(account.name, request.name))
            return fail(fmt::format("there is already a {} account called \"{}\"", agent_cli_info(*cli).label,
                                    request.name));
        // Collects the folder names this tool's accounts already use, so that the folder picked
        // for the new account can avoid them.
        if (auto folder = path_name_text(account.dir); !folder.empty())
            request.taken.push_back(std::move(folder));
    }
    return request;
}

// The tool's word is part of the id because ids are unique across tools: folder "work" gives
// "claude:work" or "codex:work".
Account account_added(const AccountAddRequest& request, std::string_view folder, std::string dir) {
    return {fmt::format("{}:{}", word_of(request.cli), folder), request.name, std::move(dir), request.cli};
}

Json account_add_patch(const Json& settings, const Account& account) {
    const auto stored = settings.find("accounts");
    // The patch carries the whole array, copied raw, so entries that `accounts_parse` would skip
    // and members it does not read are kept. A missing or non-array value starts a new list.
    Json accounts = stored != settings.end() && stored->is_array() ? *stored : Json::array();
    Json entry = Json::object();
    entry["id"] = account.id;
    entry["name"] = account.name;
    entry["cli"] = word_of(account.cli);
    entry["dir"] = account.dir;
    accounts.push_back(std::move(entry));
    Json patch = Json::object();
    patch["accounts"] = std::move(accounts);
    return patch;
}

Json account_added_json(const Account& account) {
    Json json = Json::object();
    json["id"] = account.id;
    json["name"] = account.name;
    json["cli"] = word_of(account.cli);
    json["dir"] = account.dir;
    json["loginCommand"] = agent_cli_info(account.cli).login_command;
    json["envVar"] = agent_cli_info(account.cli).env_var;
    return json;
}

// Finds the account among the parsed ones, so an entry that parsing skips cannot be a target. The
// built-in id is refused first with its own message, as parsing leaves it out and it would
// otherwise be reported as unknown.
Result<Account> account_remove_target(const Json& settings, std::string_view id) {
    if (id == k_builtin_account_id)
        return fail("the default account is the login already on this machine — it is not Corvanta's to remove");
    for (Account& account : accounts_parse(settings))
        if (account.id == id)
            return std::move(account);
    return fail(fmt::format("no account with id {}", id));
}

// Removes the account and the choices that point to it in one patch. "accounts" is always
// included; the other two members appear when their contents change.
Json account_remove_patch(const Json& settings, std::string_view id) {
    Json patch = Json::object();

    Json accounts = Json::array();
    if (const auto stored = settings.find("accounts"); stored != settings.end() && stored->is_array()) {
        for (const Json& entry : *stored) {
            // The key is tested before `entry["id"]`, since reading a missing key of a const
            // object is undefined in the JSON library. Every entry with the id goes, because a
            // duplicate left behind would show up once the first was gone.
            const bool named = entry.is_object() && entry.contains("id") && string_equal_to(entry["id"], id);
            if (!named)
                accounts.push_back(entry);
        }
    }
    patch["accounts"] = std::move(accounts);

    if (const auto stored = settings.find("accountDefault"); stored != settings.end() && stored->is_object()) {
        Json kept = Json::object();
        for (const auto& [tool, chosen] : stored->items())
            if (!string_equal_to(chosen, id))
                kept[tool] = chosen;
        // Entries are just left out, not altered, so comparing sizes is enough to detect a change.
        if (kept.size() != stored->size())
            patch["accountDefault"] = std::move(kept);
    }

    if (const auto stored = settings.find("projectAccounts"); stored != settings.end() && stored->is_object()) {
        Json kept = Json::object();
        bool removed = false;
        for (const auto& [project, choices] : stored->items()) {
            if (!choices.is_object())
                continue;
            Json inner = Json::object();
            for (const auto& [tool, chosen] : choices.items()) {
                if (string_equal_to(chosen, id))
                    removed = true;
                else
                    inner[tool] = chosen;
            }
            // A project whose last choice was removed disappears altogether, as do entries that
            // are no object.
            if (!inner.empty())
                kept[project] = std::move(inner);
        }
        // The size alone is not enough: removing "x" from a project holding
        // {"claude":"x","codex":"y"} leaves the project count the same, and `removed` records that
        // change.
        if (removed || kept.size() != stored->size())
            patch["projectAccounts"] = std::move(kept);
    }
    return patch;
}

AgentAccounts agent_accounts(const Json& settings, const std::optional<std::string>& project_root,
                             const std::optional<std::string>& project_path,
                             const std::optional<std::string>& account) {
    // The trimmed root takes precedence; a missing or blank one gives way to the project path,
    // which is used as it stands.
    std::string key_path = project_root ? std::string(unicode_trim(*project_root)) : std::string();
    if (key_path.empty())
        key_path = project_path.value_or("");
    std::optional<std::string> explicit_id;
    // A blank id counts as no choice, leaving the decision to the project and global settings.
    if (account && !unicode_trim(*account).empty())
        explicit_id = std::string(unicode_trim(*account));
    // The environment and the views are resolved from the same path and id, so the accounts shown
    // are the ones whose directories are set.
    AgentAccounts accounts{Json::array(), account_env(settings, key_path, explicit_id)};
    for (auto cli : {AgentCli::Claude, AgentCli::Codex})
        accounts.views.push_back(account_view_json(account_resolve(settings, key_path, explicit_id, cli)));
    return accounts;
}

}  // namespace corvanta::core
