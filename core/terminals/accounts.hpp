// Named agent accounts: the records kept in the settings, which account a new terminal or chat
// gets (tile, project, global, built-in), the environment that points a tool at it, and the
// account folders under the application-data folder.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

enum class AgentCli { Claude, Codex };

struct AgentCliInfo {
    std::string_view word;  // the JSON word and the folder under "accounts"
    std::string_view label;
    std::string_view env_var;  // the tool's configuration-folder variable
    std::string_view login_command;
    std::string_view startup_command;
};

// Claude Code, then Codex: every list and every environment takes them in this order.
inline constexpr std::array<AgentCli, 2> k_agent_clis = {AgentCli::Claude, AgentCli::Codex};

const AgentCliInfo& agent_cli_info(AgentCli cli);

// Exactly "claude" or "codex".
std::optional<AgentCli> agent_cli_parse(std::string_view word);

inline constexpr std::string_view k_builtin_account_id = "default";

struct Account {
    std::string id;
    std::string name;
    std::string dir;  // empty for the built-in account
    AgentCli cli = AgentCli::Claude;
};

enum class AccountSource { Tile, Project, Global, Fallback };

std::string_view account_source_word(AccountSource source);

struct AccountView {
    Account account;
    AccountSource source = AccountSource::Fallback;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The tool's own login on this machine: id "default", "Default (<label>)", no folder.
Account account_builtin(AgentCli cli);

// The valid entries of `accounts`, in stored order; malformed entries, a reserved or blank id, a
// blank folder and an id seen before are skipped.
std::vector<Account> accounts_parse(const Json& settings);

// The built-in account first, then the tool's stored accounts.
std::vector<Account> accounts_of_cli(const Json& settings, AgentCli cli);

// The first account of `cli` in the list whose id is byte for byte `wanted`.
std::optional<AccountView> account_find(const std::vector<Account>& accounts,
                                        const std::optional<std::string>& wanted, AgentCli cli,
                                        AccountSource source);

// The trimmed, non-empty `accountDefault` member of the tool; not checked against the accounts.
std::optional<std::string> account_default_id(const Json& settings, AgentCli cli);

// The account chosen for the tile (`explicit_id`), else the first `projectAccounts` entry whose
// key is the same path as `project_path`, else the global default, else the built-in account.
// An id that names no account of this tool falls through to the next layer.
AccountView account_resolve(const Json& settings, std::string_view project_path,
                            const std::optional<std::string>& explicit_id, AgentCli cli);

// CLAUDE_CONFIG_DIR and then CODEX_HOME, each only when that tool resolves to a named account.
EnvPairs account_env(const Json& settings, std::string_view project_path,
                     const std::optional<std::string>& explicit_id);

// {cli, id, name, dir, isDefault, source}
Json account_view_json(const AccountView& view);

// What an agent started for a tile or a chat runs on: the views of both tools, Claude Code first,
// and the environment that selects them. Accounts are looked up by the trimmed project root, else
// the project path; a blank account choice follows the project and global defaults.
struct AgentAccounts {
    Json views;
    EnvPairs env;
};
AgentAccounts agent_accounts(const Json& settings, const std::optional<std::string>& project_root,
                             const std::optional<std::string>& project_path,
                             const std::optional<std::string>& account);

// {id, name, cli, dir, isDefault}
Json account_json(const Account& account);

// The `accounts_list` answer: {clis: [per tool {cli, label, envVar, loginCommand, startupCommand,
// default, accounts}]}.
Json accounts_list_json(const Json& settings);

// <app_data>/accounts: the only folder under which account folders are ever deleted.
std::string accounts_root(std::string_view app_data);

// <app_data>/accounts/<tool word>/<folder>
std::string account_dir(std::string_view app_data, AgentCli cli, std::string_view folder);

// The folder names to try for a new account, in order: the name's slug ("account" when it has
// none), then the slug with "-2" … "-98".
std::vector<std::string> account_folder_candidates(std::string_view trimmed_name);

// What `accounts_add` needs before it makes the folder.
struct AccountAddRequest {
    AgentCli cli = AgentCli::Claude;
    std::string name;                // trimmed
    std::vector<std::string> taken;  // folder names of the tool's accounts
};

// Refuses an unknown tool, a blank name and a name the tool already has (ASCII case ignored).
Result<AccountAddRequest> account_add_check(const Json& settings, std::string_view cli_word,
                                            std::string_view name);

// The new account once its folder exists: id "<word>:<folder>".
Account account_added(const AccountAddRequest& request, std::string_view folder, std::string dir);

// {accounts: the stored array with the new {id, name, cli, dir} appended}.
Json account_add_patch(const Json& settings, const Account& account);

// The `accounts_add` answer: {id, name, cli, dir, loginCommand, envVar}.
Json account_added_json(const Account& account);

// The stored account `id` names; refuses the built-in id and an id no account has.
Result<Account> account_remove_target(const Json& settings, std::string_view id);

// The patch that forgets `id`: `accounts` always; `accountDefault` and `projectAccounts` only when
// a reference to it went (or, for the latter, a malformed project entry was dropped).
Json account_remove_patch(const Json& settings, std::string_view id);

}  // namespace corvanta::core
