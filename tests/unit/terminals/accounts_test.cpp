// Named accounts from the settings: which entries count, which account a tile gets and why, the
// environment it produces, and the list, add and remove rules.
#include <gtest/gtest.h>

#include "core/terminals/accounts.hpp"

using namespace corvanta::core;

namespace {
namespace accounts_test {

// Checks how named accounts stored in the settings JSON are read, chosen, shown, added and
// removed. Parsing decides which stored entries exist at all, and choosing, listing and removing
// work from what it lets through. A choice goes through the tile, the project, the global default
// and the built-in account, and the environment pairs follow from it. Adding and removing change
// nothing themselves: they return a patch with the keys to write, in which stored entries that
// parsing ignores must survive.
Json settings_of(const char* text) { return Json::parse(text); }

std::vector<std::string> ids_of(const std::vector<Account>& accounts) {
    std::vector<std::string> ids;
    for (const Account& account : accounts)
        ids.push_back(account.id);
    return ids;
}

TEST(AccountsParse, MalformedReservedAndRepeatedEntriesAreInvisible) {
    // Id, name and folder are trimmed, but the tool name must match exactly, so "Claude" is
    // refused. The second "claude:work" is dropped although it is for another tool, because an id
    // is unique across tools.
    const Json settings = settings_of(R"({"accounts": [
        {"id": " claude:work ", "name": "  Work ", "cli": "claude", "dir": " /d/claude/work "},
        {"id": "claude:upper", "name": "Upper", "cli": "Claude", "dir": "/d/u"},
        {"id": "claude:blank", "name": "Blank", "cli": "claude", "dir": "   "},
        {"id": "default", "name": "Mine", "cli": "claude", "dir": "/d/default"},
        {"id": "   ", "cli": "claude", "dir": "/d/x"},
        {"id": 7, "cli": "claude", "dir": "/d/x"},
        "not an object",
        {"id": "codex:nameless", "name": " ", "cli": "codex", "dir": "/d/codex/n"},
        {"id": "codex:numbered", "name": 5, "cli": "codex", "dir": "/d/codex/5"},
        {"id": "claude:work", "name": "Again", "cli": "codex", "dir": "/d/codex/work"},
        {"id": "claude:upper", "name": "Upper", "cli": "claude", "dir": "/d/u"}
    ]})");
    const std::vector<Account> accounts = accounts_parse(settings);
    // Four of the eleven entries remain, in stored order.
    ASSERT_EQ(ids_of(accounts), (std::vector<std::string>{"claude:work", "codex:nameless", "codex:numbered",
                                                          "claude:upper"}));
    EXPECT_EQ(accounts[0].name, "Work");
    EXPECT_EQ(accounts[0].dir, "/d/claude/work");
    // A blank name, or one that is not a string, is replaced by the id.
    EXPECT_EQ(accounts[1].name, "codex:nameless");
    EXPECT_EQ(accounts[2].name, "codex:numbered");
    EXPECT_EQ(accounts[3].cli, AgentCli::Claude);  // an invalid earlier entry does not claim the id

    // The built-in account has no stored entry and is put in front of the tool's own ones.
    EXPECT_EQ(ids_of(accounts_of_cli(settings, AgentCli::Codex)),
              (std::vector<std::string>{"default", "codex:nameless", "codex:numbered"}));
    // An object where the array should be counts as no accounts, not as an error.
    EXPECT_TRUE(accounts_parse(settings_of(R"({"accounts": {"id": "x"}})")).empty());
    EXPECT_TRUE(accounts_parse(settings_of("{}")).empty());
}

// Two accounts per tool, a global default for each and project choices that exercise matching.
const char* const k_layered = R"({
    "accounts": [
        {"id": "claude:work", "name": "Work", "cli": "claude", "dir": "/d/claude/work"},
        {"id": "claude:home", "name": "Home", "cli": "claude", "dir": "/d/claude/home"},
        {"id": "codex:work", "name": "Work", "cli": "codex", "dir": "/d/codex/work"},
        {"id": "codex:side", "name": "Side", "cli": "codex", "dir": "/d/codex/side"}
    ],
    "accountDefault": {"claude": " claude:home ", "codex": "codex:side"},
    "projectAccounts": {
        "/p/app/": {"claude": "claude:work"},
        "/p/app": {"codex": "codex:work"},
        "/p/Other": {"claude": "claude:work", "codex": "codex:work"},
        "C:/Work/Win/": {"codex": "codex:work"},
        "/p/blank": {"claude": "  ", "codex": "claude:work"},
        "/p/gone": {"claude": "claude:nobody"},
        "/p/flat": "claude:work"
    }
})";

// One question to the resolver with the expected answer. An empty project means the tile belongs
// to none, and an absent explicit id means the tile made no choice of its own.
struct ResolveCase {
    const char* project;
    std::optional<std::string> explicit_id;
    AgentCli cli;
    const char* id;
    // The layer that supplied the account, checked as well because two layers can name the same
    // id.
    AccountSource source;
};

TEST(AccountResolve, TileThenProjectThenGlobalThenBuiltIn) {
    const Json settings = settings_of(k_layered);
    const auto claude = AgentCli::Claude;
    const auto codex = AgentCli::Codex;
    // Both "/p/app/" and "/p/app" match the project "/p/app", and the one written first in the
    // settings wins. It names no Codex account, so Codex goes on to the global codex:side and
    // never sees the codex:work under the second key. This needs a Json type that keeps the order
    // of keys: sorted, "/p/app" would come first. A blank choice, an unknown id, an id of the
    // other tool or an entry that is no object also falls through to the global default.
    const ResolveCase cases[] = {
        {"/p/app", "claude:work", claude, "claude:work", AccountSource::Tile},
        {"/p/app", "default", claude, "default", AccountSource::Tile},
        // An explicit id of the other tool, or of nobody, falls through.
        {"/p/app", "claude:work", codex, "codex:side", AccountSource::Global},
        {"", "claude:nobody", claude, "claude:home", AccountSource::Global},
        {"/p/app", std::nullopt, claude, "claude:work", AccountSource::Project},
        // Only the first key that matches counts, even when it lacks this tool.
        {"/p/app", std::nullopt, codex, "codex:side", AccountSource::Global},
        {"/p/app/", std::nullopt, claude, "claude:work", AccountSource::Project},
        // "/"-rooted project paths differ by case; Windows-form ones do not.
        {"/p/other", std::nullopt, claude, "claude:home", AccountSource::Global},
        {"/p/Other/", std::nullopt, codex, "codex:work", AccountSource::Project},
        {R"(c:\work\win)", std::nullopt, codex, "codex:work", AccountSource::Project},
        {"/p/blank", std::nullopt, claude, "claude:home", AccountSource::Global},
        {"/p/blank", std::nullopt, codex, "codex:side", AccountSource::Global},
        {"/p/gone", std::nullopt, claude, "claude:home", AccountSource::Global},
        {"/p/flat", std::nullopt, claude, "claude:home", AccountSource::Global},
        {"", std::nullopt, codex, "codex:side", AccountSource::Global},
    };
    for (const ResolveCase& test : cases) {
        const AccountView view = account_resolve(settings, test.project, test.explicit_id, test.cli);
        EXPECT_EQ(view.account.id, test.id) << test.project << " " << test.explicit_id.value_or("-");
        EXPECT_EQ(view.source, test.source) << test.project << " " << test.explicit_id.value_or("-");
    }
}

TEST(AccountResolve, GlobalDefaultOfTheOtherToolFallsBackToBuiltIn) {
    // The default for Claude names an account that exists but belongs to Codex.
    const Json settings = settings_of(R"({
        "accounts": [{"id": "codex:work", "name": "Work", "cli": "codex", "dir": "/d/codex/work"}],
        "accountDefault": {"claude": "codex:work"}})");
    const AccountView view = account_resolve(settings, "/p/app", std::nullopt, AgentCli::Claude);
    // The raw string needs the delimiter j because the name ends in a parenthesis followed by a
    // quote, which would close a plain raw string early.
    EXPECT_EQ(account_view_json(view).dump(),
              R"j({"cli":"claude","id":"default","name":"Default (Claude Code)","dir":"","isDefault":true,)j"
              R"("source":"fallback"})");
    // The stored default is reported as written, even though resolving passes over it. The two
    // answers can therefore differ, and this one does not tell which account a tile will get.
    EXPECT_EQ(account_default_id(settings, AgentCli::Claude), "codex:work");
    EXPECT_EQ(accounts_list_json(settings)["clis"][0]["default"], "codex:work");

    // A tile's explicit choice works without a project.
    const AccountView chosen = account_resolve(settings, "", "codex:work", AgentCli::Codex);
    EXPECT_EQ(account_view_json(chosen).dump(),
              R"({"cli":"codex","id":"codex:work","name":"Work","dir":"/d/codex/work","isDefault":false,)"
              R"("source":"tile"})");
}

TEST(AccountEnv, OnePairPerToolOnANamedAccountClaudeFirst) {
    const Json settings = settings_of(k_layered);
    using Pairs = EnvPairs;
    // Claude takes claude:work from the project. Codex takes the global codex:side, since the
    // first matching project key does not mention it.
    EXPECT_EQ(account_env(settings, "/p/app", std::nullopt),
              (Pairs{{"CLAUDE_CONFIG_DIR", "/d/claude/work"}, {"CODEX_HOME", "/d/codex/side"}}));
    // The explicit id reaches both tools; the one without such an account resolves on its own.
    EXPECT_EQ(account_env(settings, "/p/Other", "codex:side"),
              (Pairs{{"CLAUDE_CONFIG_DIR", "/d/claude/work"}, {"CODEX_HOME", "/d/codex/side"}}));
    // The built-in account changes nothing in the environment.
    EXPECT_EQ(account_env(settings, "/p/Other", "default"), Pairs{});
    EXPECT_EQ(account_env(settings_of("{}"), "/p/app", std::nullopt), Pairs{});
    // Claude resolves to the built-in account and adds no pair, so an environment may hold a pair
    // for just one tool.
    EXPECT_EQ(account_env(settings_of(R"({"accounts": [{"id": "codex:w", "cli": "codex", "dir": "/d/w"}],
                                          "accountDefault": {"codex": "codex:w"}})"),
                          "", std::nullopt),
              (Pairs{{"CODEX_HOME", "/d/w"}}));
}

TEST(AccountsList, NoStoredAccountsGivesTwoToolsWithTheirBuiltInAccount) {
    // With no default stored the field is null, not "default", so a page can tell an unset default
    // from a chosen one.
    EXPECT_EQ(accounts_list_json(settings_of(R"({"accounts": [], "accountDefault": {}})")).dump(),
              R"({"clis":[)"
              R"({"cli":"claude","label":"Claude Code","envVar":"CLAUDE_CONFIG_DIR","loginCommand":"claude",)"
              R"("startupCommand":"claude","default":null,"accounts":[)"
              R"j({"id":"default","name":"Default (Claude Code)","cli":"claude","dir":"","isDefault":true}]},)j"
              R"({"cli":"codex","label":"Codex","envVar":"CODEX_HOME","loginCommand":"codex login",)"
              R"("startupCommand":"codex","default":null,"accounts":[)"
              R"j({"id":"default","name":"Default (Codex)","cli":"codex","dir":"","isDefault":true}]}]})j");

    const Json listed = accounts_list_json(settings_of(k_layered));
    EXPECT_EQ(listed["clis"][0]["default"], "claude:home");
    // Index 0 is the built-in account and index 1 is codex:work, so the second stored Codex
    // account is at index 2.
    EXPECT_EQ(listed["clis"][1]["accounts"][2].dump(),
              R"({"id":"codex:side","name":"Side","cli":"codex","dir":"/d/codex/side","isDefault":false})");
}

TEST(AccountFolders, JoinedUnderTheAccountsRootAndNumberedFromTwo) {
    EXPECT_EQ(accounts_root("/data/Corvanta"), "/data/Corvanta/accounts");
    // The trailing slash of the data folder does not produce a double one.
    EXPECT_EQ(account_dir("/data/Corvanta/", AgentCli::Codex, "work"), "/data/Corvanta/accounts/codex/work");

    const std::vector<std::string> candidates = account_folder_candidates("My Work");
    // The plain name comes first and the numbers 2 to 98 follow, which makes 98 candidates, with
    // the number at index i being i + 1.
    ASSERT_EQ(candidates.size(), 98u);
    EXPECT_EQ(candidates[0], "my-work");
    EXPECT_EQ(candidates[1], "my-work-2");
    EXPECT_EQ(candidates[97], "my-work-98");
    // CON is a device name on Windows and can't be used for a folder there, so the name gets a
    // suffix.
    EXPECT_EQ(account_folder_candidates("Con")[0], "con-account");
    // A name with no character fit for a folder falls back to a fixed word, which is then numbered
    // like the others.
    EXPECT_EQ(account_folder_candidates("?!")[0], "account");
    EXPECT_EQ(account_folder_candidates("?!")[1], "account-2");
}

TEST(AccountAddCheck, RefusesUnknownToolsBlankNamesAndNamesTheToolHas) {
    // The folders end in a slash, in "/." and in nothing but the root, to test how the last part
    // of a path is found.
    const Json settings = settings_of(R"({"accounts": [
        {"id": "claude:work", "name": "Work", "cli": "claude", "dir": "/d/claude/work/"},
        {"id": "claude:x", "name": "X", "cli": "claude", "dir": "/d/claude/x-folder/."},
        {"id": "claude:root", "name": "Root", "cli": "claude", "dir": "/"},
        {"id": "codex:y", "name": "Y", "cli": "codex", "dir": "/d/codex/y"}]})");

    // U+3000 is a wide blank and is trimmed like a space, so that name counts as empty. The clash
    // with "Work" is found after trimming and without regard to case, and the message repeats the
    // name as typed, less its outer blanks.
    const std::pair<std::pair<const char*, const char*>, const char*> refusals[] = {
        {{"Claude", "Work"}, "unknown CLI: Claude"},
        {{"", "Work"}, "unknown CLI: "},
        {{"claude", " \u3000 "}, "an account needs a name"},
        {{"claude", "  work "}, "there is already a Claude Code account called \"work\""},
        {{"codex", "y"}, "there is already a Codex account called \"y\""},
    };
    // The tool is checked before the name, as the first case shows: "Work" is already used by
    // Claude, but the message is about the tool.
    for (const auto& [input, message] : refusals) {
        auto checked = account_add_check(settings, input.first, input.second);
        ASSERT_FALSE(checked) << input.first << " " << input.second;
        EXPECT_EQ(checked.error(), message);
    }

    // The name "Work" is in use for Claude, which does not matter here, since names need to differ
    // within one tool only.
    auto other_tool = account_add_check(settings, "codex", " Work ");
    ASSERT_TRUE(other_tool);
    EXPECT_EQ(other_tool->name, "Work");
    EXPECT_EQ(other_tool->taken, (std::vector<std::string>{"y"}));
    auto claude = account_add_check(settings, "claude", "Ärger");  // ASCII-only case folding
    ASSERT_TRUE(claude);
    // The taken names are the last parts of this tool's stored folders: "work/" gives work and
    // "x-folder/." gives x-folder. The root folder has no last part and adds nothing.
    EXPECT_EQ(claude->taken, (std::vector<std::string>{"work", "x-folder"}));

    // The id is made from the tool and the folder name, giving "claude:rger", while the shown name
    // keeps its first letter.
    const Account added = account_added(*claude, "rger", "/data/accounts/claude/rger");
    EXPECT_EQ(account_added_json(added).dump(),
              R"({"id":"claude:rger","name":"Ärger","cli":"claude","dir":"/data/accounts/claude/rger",)"
              R"("loginCommand":"claude","envVar":"CLAUDE_CONFIG_DIR"})");
}

TEST(AccountAddPatch, AppendsToTheStoredArrayUnchanged) {
    // The fields are given by position, with the folder before the tool, whereas the JSON below
    // writes the tool first.
    const Account account{"codex:w", "W", "/d/w", AgentCli::Codex};
    // The patch carries the whole array, so entries that parsing would ignore have to be copied or
    // they would be lost on writing.
    EXPECT_EQ(account_add_patch(settings_of(R"({"accounts": [5, {"odd": true}]})"), account).dump(),
              R"({"accounts":[5,{"odd":true},{"id":"codex:w","name":"W","cli":"codex","dir":"/d/w"}]})");
    // A value that is no array can't be appended to and is replaced by a new one.
    EXPECT_EQ(account_add_patch(settings_of(R"({"accounts": "broken"})"), account).dump(),
              R"({"accounts":[{"id":"codex:w","name":"W","cli":"codex","dir":"/d/w"}]})");
}

TEST(AccountRemove, TargetMustBeAStoredAccount) {
    const Json settings = settings_of(R"({"accounts": [
        {"id": "codex:w", "cli": "codex", "dir": "/d/w"},
        {"id": "claude:blank", "cli": "claude", "dir": ""}]})");
    auto builtin = account_remove_target(settings, "default");
    ASSERT_FALSE(builtin);
    EXPECT_EQ(builtin.error(),
              "the default account is the login already on this machine — it is not Corvanta's to remove");
    // The entry is stored, but its empty folder hides it from parsing, so it can't be removed by
    // id either.
    auto invisible = account_remove_target(settings, "claude:blank");
    ASSERT_FALSE(invisible);
    EXPECT_EQ(invisible.error(), "no account with id claude:blank");
    // The id asked for is not trimmed, unlike a stored one, which is why the message has two
    // blanks in a row.
    auto spaced = account_remove_target(settings, " codex:w");
    ASSERT_FALSE(spaced);
    EXPECT_EQ(spaced.error(), "no account with id  codex:w");
    auto found = account_remove_target(settings, "codex:w");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dir, "/d/w");
}

TEST(AccountRemove, PatchDropsEveryReferenceAndOnlyChangedKeys) {
    // Two entries share the id codex:w under different tools, and "/p/only" refers to nothing
    // else.
    const Json settings = settings_of(R"({
        "accounts": [
            {"id": "codex:w", "cli": "codex", "dir": "/d/w"}, "odd", {"name": "no id"},
            {"id": "claude:c", "cli": "claude", "dir": "/d/c"}, {"id": "codex:w", "cli": "claude", "dir": "/x"}],
        "accountDefault": {"claude": "claude:c", "codex": "codex:w"},
        "projectAccounts": {
            "/p/only": {"codex": "codex:w"},
            "/p/both": {"claude": "claude:c", "codex": "codex:w"}}})");
    // Both entries with the id go, while the string and the object without an id stay. "/p/only"
    // would be left empty and is dropped whole, but "/p/both" keeps its Claude choice.
    EXPECT_EQ(account_remove_patch(settings, "codex:w").dump(),
              R"({"accounts":["odd",{"name":"no id"},{"id":"claude:c","cli":"claude","dir":"/d/c"}],)"
              R"("accountDefault":{"claude":"claude:c"},"projectAccounts":{"/p/both":{"claude":"claude:c"}}})");

    // Nothing else referred to it: only `accounts` is patched.
    EXPECT_EQ(account_remove_patch(settings, "claude:nobody").dump(),
              R"({"accounts":[{"id":"codex:w","cli":"codex","dir":"/d/w"},"odd",{"name":"no id"},)"
              R"({"id":"claude:c","cli":"claude","dir":"/d/c"},{"id":"codex:w","cli":"claude","dir":"/x"}]})");

    // A malformed project entry is dropped even when no reference went.
    const Json malformed = settings_of(R"({"accounts": [], "accountDefault": [],
        "projectAccounts": {"/p/a": "x", "/p/b": {"claude": "claude:c"}}})");
    // The default is an array with nothing to remove, so it stays out of the patch. Dropping
    // "/p/a" changes the project choices, so they are written with "/p/b" as it was.
    EXPECT_EQ(account_remove_patch(malformed, "codex:w").dump(),
              R"({"accounts":[],"projectAccounts":{"/p/b":{"claude":"claude:c"}}})");
}

}  // namespace accounts_test
}  // namespace
