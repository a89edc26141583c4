// The account commands on real folders and a real settings store: folders made and numbered,
// deletion kept inside the accounts root, and failures that leave the settings as they were.
#include <gtest/gtest.h>

#include "app/commands/accounts.hpp"
#include "host/log/log.hpp"
#include "host/settings/settings_store.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace accounts_commands_test {

// Runs the add, list and remove commands for accounts against a temporary folder and a settings
// store loaded from a path inside it. The helpers hand the same store and `app_data` to the
// commands, so a test can compare what a command answered with what it stored and what it did on
// disk. `store_account` goes around the add command and writes settings directly, which lets a
// test plant folders that adding would not produce. Refusals are checked by error text and by an
// unchanged snapshot.
class AccountsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::log_init("warn", "1");
        settings = host::SettingsStore::load(app_data / "corvanta-settings.json");
    }

    // A failed add is recorded but does not stop the test; the caller then gets a null value, and
    // its own comparison fails too.
    Json add(const char* cli, const char* name) {
        auto added = app::accounts_add(*settings, app_data, Json{{"cli", cli}, {"name", name}});
        EXPECT_TRUE(added) << added.error();
        return added ? *added : Json();
    }

    // The placeholder makes an unexpected success show up as a readable mismatch, and keeps
    // `error()` from being called on a result that holds a value.
    std::string add_error(const Json& args) {
        auto added = app::accounts_add(*settings, app_data, args);
        EXPECT_FALSE(added);
        return added ? std::string("<succeeded>") : added.error();
    }

    // With `std::nullopt` the `deleteDir` key is left out altogether, which is a different request
    // from sending false.
    core::Result<Json> remove(const std::string& id, std::optional<bool> delete_dir) {
        Json args{{"id", id}};
        if (delete_dir)
            args["deleteDir"] = *delete_dir;
        return app::accounts_remove(*settings, app_data, args);
    }

    // Stores an account whose folder is wherever the test says.
    void store_account(const std::string& id, const std::filesystem::path& dir) {
        // The patch carries the whole list with the new entry at its end, so accounts stored
        // earlier are kept.
        Json accounts = settings->snapshot()["accounts"];
        accounts.push_back(Json{{"id", id}, {"name", id}, {"cli", "claude"}, {"dir", dir.string()}});
        settings->patch(Json{{"accounts", accounts}});
    }

    // `name` is the folder's name on disk, such as `work`, not the display name `Work`.
    std::filesystem::path folder(const char* cli, const char* name) const { return app_data / "accounts" / cli / name; }

    // Declared first because the next two members build their paths from it; being destroyed last,
    // it deletes the folder after the store is released and the variable restored.
    TempFolder temp;
    EnvOverride profile{"USERPROFILE", (temp / "profile").c_str()};
    std::filesystem::path app_data = temp / "Corvanta";
    std::shared_ptr<host::SettingsStore> settings;
};

TEST_F(AccountsCommandsTest, AddMakesAPrivateFolderAndStoresTheAccount) {
    // The spaces are trimmed for the display name, `Work`, and the folder and id use the lowercase
    // form, `work`.
    const Json added = add("claude", "  Work ");
    const std::string dir = folder("claude", "work").string();
    EXPECT_EQ(added.dump(), Json({{"id", "claude:work"}, {"name", "Work"}, {"cli", "claude"}, {"dir", dir},
                                  {"loginCommand", "claude"}, {"envVar", "CLAUDE_CONFIG_DIR"}})
                                .dump());
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(test::file_mode(dir), 0700u);
    EXPECT_EQ(test::file_mode(app_data / "accounts"), 0700u);
    // The stored entry has four keys; `loginCommand` and `envVar` belong to the answer alone.
    EXPECT_EQ(settings->snapshot()["accounts"].dump(),
              Json::array({Json{{"id", "claude:work"}, {"name", "Work"}, {"cli", "claude"}, {"dir", dir}}}).dump());

    // A name that differs from a stored one only in case is refused, not numbered. The same name
    // under another tool is accepted, as the codex add shows.
    EXPECT_EQ(add_error(Json{{"cli", "claude"}, {"name", "work"}}),
              "there is already a Claude Code account called \"work\"");
    EXPECT_EQ(add("codex", "Work")["dir"], folder("codex", "work").string());

    const Json listed = *app::accounts_list(*settings);
    // One account was added for each tool, yet the first list holds two and the codex one sits at
    // index 1, so an entry that does not come from the stored accounts stands first.
    EXPECT_EQ(listed["clis"][0]["accounts"].size(), 2u);
    EXPECT_EQ(listed["clis"][1]["accounts"][1]["id"], "codex:work");
}

TEST_F(AccountsCommandsTest, FolderNamesAvoidStoredAndExistingFolders) {
    // `con` is a reserved device name on Windows, so it gets a suffix instead of being used as a
    // folder name.
    EXPECT_EQ(add("claude", "Con")["id"], "claude:con-account");
    // Nothing in this name can be used for a folder, so the base falls back to `account`. The next
    // name falls back to the same base and therefore gets number 2.
    EXPECT_EQ(add("claude", "?!")["id"], "claude:account");
    EXPECT_EQ(add("claude", "¿¡")["id"], "claude:account-2");

    // A folder left on disk by someone else is not taken over.
    std::filesystem::create_directories(folder("codex", "side"));
    EXPECT_EQ(add("codex", "Side")["id"], "codex:side-2");

    // Removing without deleting keeps the folder, so the next account of that name numbers on.
    add("claude", "Work");
    ASSERT_TRUE(remove("claude:work", false));
    EXPECT_TRUE(std::filesystem::is_directory(folder("claude", "work")));
    // The id is no longer stored at this point, so only the folder on disk can push the number to
    // 2.
    EXPECT_EQ(add("claude", "Work")["id"], "claude:work-2");

    // A dangling link still occupies its name.
    std::filesystem::create_symlink(temp / "nowhere", folder("codex", "linked"));
    // An existence check that follows links would report this name as free, because the link's
    // target does not exist.
    EXPECT_EQ(add("codex", "Linked")["id"], "codex:linked-2");
}

TEST_F(AccountsCommandsTest, NinetyEightFoldersOfOneNameAreTheLimit) {
    std::filesystem::create_directories(folder("claude", "busy"));
    // The plain name counts as the first, so 97 numbered folders, 2 to 98, make 98 in all.
    for (int number = 2; number <= 98; ++number)
        std::filesystem::create_directories(app_data / "accounts" / "claude" / ("busy-" + std::to_string(number)));
    // The message quotes the trimmed name in its original case, not the folder form `busy`.
    EXPECT_EQ(add_error(Json{{"cli", "claude"}, {"name", " Busy "}}), "too many accounts named like \"Busy\"");
    EXPECT_FALSE(std::filesystem::exists(folder("claude", "busy-99")));
    EXPECT_EQ(settings->snapshot()["accounts"], Json::array());
}

TEST_F(AccountsCommandsTest, RefusalsChangeNothing) {
    EXPECT_EQ(add_error(Json{{"cli", "gemini"}, {"name", "Work"}}), "unknown CLI: gemini");
    EXPECT_EQ(add_error(Json{{"cli", "codex"}, {"name", " \t "}}), "an account needs a name");
    EXPECT_EQ(add_error(Json{{"name", "Work"}}),
              "invalid args `cli` for command `accounts_add`: command accounts_add missing required key cli");

    // The folder cannot be made: a file stands where the tool's folder would be.
    test::file_write(app_data / "accounts" / "claude", "a file");
    // This is the system's own error for a path that runs through a file. The account must not be
    // stored when its folder could not be made, which the next check confirms.
    EXPECT_EQ(add_error(Json{{"cli", "claude"}, {"name", "Work"}}), "Not a directory (os error 20)");
    EXPECT_EQ(settings->snapshot()["accounts"], Json::array());

    // The stored list is empty here, so this refusal depends on the id `default` itself and not on
    // a stored entry.
    auto builtin = remove("default", true);
    ASSERT_FALSE(builtin);
    EXPECT_EQ(builtin.error(),
              "the default account is the login already on this machine — it is not Corvanta's to remove");
    // The complaint is about the id, which shows that leaving out `deleteDir` is accepted.
    auto missing = remove("claude:nobody", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no account with id claude:nobody");
    // No account `x` exists either, so the argument's type is checked before the account is looked
    // up.
    auto mistyped = app::accounts_remove(*settings, app_data, Json{{"id", "x"}, {"deleteDir", "yes"}});
    ASSERT_FALSE(mistyped);
    EXPECT_TRUE(mistyped.error().starts_with("invalid args `deleteDir` for command `accounts_remove`"))
        << mistyped.error();
}

TEST_F(AccountsCommandsTest, RemoveDeletesTheFolderAndEveryReference) {
    const std::string dir = add("codex", "Work")["dir"];
    add("claude", "Home");
    // One project refers only to the account to be removed and the other to both accounts, so the
    // two outcomes of the cleanup can be told apart.
    settings->patch(Json{{"accountDefault", {{"claude", "claude:home"}, {"codex", "codex:work"}}},
                         {"projectAccounts", {{"/p/only", {{"codex", "codex:work"}}},
                                              {"/p/both", {{"claude", "claude:home"}, {"codex", "codex:work"}}}}}});
    test::file_write(std::filesystem::path(dir) / "sessions" / "deep" / "auth.json", "{}");
    // A link inside the folder goes with it; what it points at stays.
    test::file_write(temp / "outside" / "keep.txt", "keep");
    std::filesystem::create_directory_symlink(temp / "outside", std::filesystem::path(dir) / "link");

    auto removed = remove("codex:work", true);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->dump(), Json({{"id", "codex:work"}, {"removed", true}, {"directoryDeleted", true}, {"dir", dir}})
                                   .dump());
    // `symlink_status` does not follow links, so even a dangling link left at this path would
    // count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir)));
    EXPECT_EQ(test::file_text(temp / "outside" / "keep.txt"), "keep");

    const Json after = settings->snapshot();
    EXPECT_EQ(after["accounts"].size(), 1u);
    EXPECT_EQ(after["accountDefault"].dump(), R"({"claude":"claude:home"})");
    // `/p/only` loses its last entry and disappears as a whole, while `/p/both` keeps its claude
    // entry.
    EXPECT_EQ(after["projectAccounts"].dump(), R"({"/p/both":{"claude":"claude:home"}})");
}

TEST_F(AccountsCommandsTest, DeletionStaysStrictlyInsideTheAccountsRoot) {
    const auto root = app_data / "accounts";
    std::filesystem::create_directories(root / "claude");
    test::file_write(temp / "elsewhere" / "precious.txt", "x");
    // `accounts-old` begins with the same characters as `accounts`, so comparing paths as plain
    // text prefixes would wrongly accept it.
    test::file_write(temp / "Corvanta" / "accounts-old" / "precious.txt", "x");
    std::filesystem::create_directory_symlink(temp / "elsewhere", root / "claude" / "escape");

    struct Refusal {
        std::string id;
        std::filesystem::path dir;
        std::string message;  // empty: the dir is not an account directory
    };
    // The link lies inside the root but leads out of it, and the dotted path starts inside but
    // resolves to `accounts-old`. A folder that does not exist is still refused when its path is
    // outside.
    const Refusal refusals[] = {
        {"claude:outside", temp / "elsewhere", ""},
        {"claude:sibling", app_data / "accounts-old", ""},
        {"claude:link", root / "claude" / "escape", ""},
        {"claude:dotdot", root / "claude" / ".." / ".." / "accounts-old", ""},
        {"claude:gone-outside", temp / "missing", ""},
        {"claude:root", root, "that is the accounts directory itself, not an account"},
        {"claude:rootslash", root.string() + "/", "that is the accounts directory itself, not an account"},
    };
    for (const Refusal& refusal : refusals)
        store_account(refusal.id, refusal.dir);
    // Taken after all seven accounts are stored, so one comparison after the loop covers every
    // refusal.
    const Json before = settings->snapshot();
    for (const Refusal& refusal : refusals) {
        auto removed = remove(refusal.id, true);
        ASSERT_FALSE(removed) << refusal.id;
        // The message repeats the folder as it was stored, with its dots or link unresolved.
        EXPECT_EQ(removed.error(), refusal.message.empty()
                                       ? refusal.dir.string() + " is not one of Corvanta's account directories"
                                       : refusal.message);
    }
    EXPECT_EQ(settings->snapshot(), before);
    EXPECT_TRUE(std::filesystem::exists(temp / "elsewhere" / "precious.txt"));
    EXPECT_TRUE(std::filesystem::exists(app_data / "accounts-old" / "precious.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(root / "claude" / "escape"));

    // Without deleteDir the same accounts are simply forgotten.
    auto forgotten = remove("claude:outside", false);
    ASSERT_TRUE(forgotten);
    EXPECT_EQ((*forgotten)["directoryDeleted"], false);
    EXPECT_TRUE(std::filesystem::exists(temp / "elsewhere" / "precious.txt"));

    // A folder already gone inside the root is removed without complaint.
    store_account("claude:gone", root / "claude" / "gone");
    auto gone = remove("claude:gone", true);
    ASSERT_TRUE(gone) << gone.error();
    // The answer says deleted although there was nothing on disk; what counts is that the folder
    // is gone.
    EXPECT_EQ((*gone)["directoryDeleted"], true);
}

}  // namespace accounts_commands_test
}  // namespace
