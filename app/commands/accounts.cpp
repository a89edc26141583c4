// Each command reads one settings snapshot and changes the settings with at most one patch, made
// only after the folder work succeeded, so a failed command changes nothing.
#include "app/commands/accounts.hpp"

#include "core/router/command_args.hpp"
#include "core/terminals/accounts.hpp"
#include "host/terminals/accounts.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::app {

core::Result<core::Json> accounts_list(const host::SettingsStore& settings) {
    return core::accounts_list_json(settings.snapshot());
}

core::Result<core::Json> accounts_add(host::SettingsStore& settings, const std::filesystem::path& app_data,
                                      const core::Json& args) {
    core::CommandArgs reader(args, "accounts_add");
    auto cli = CORVANTA_TRY(reader.required_string("cli"));
    auto name = CORVANTA_TRY(reader.required_string("name"));

    const core::Json snapshot = settings.snapshot();
    // Checked against the snapshot before any folder is made, so a request refused here leaves
    // nothing behind on disk.
    auto request = core::account_add_check(snapshot, cli, name);
    if (!request)
        return core::fail(request.error());
    auto folder = host::account_dir_make(app_data, request->cli, request->name, request->taken);
    if (!folder)
        return core::fail(folder.error());
    // Name and path are those the folder step returned, which need not equal the name asked for;
    // settings and disk therefore agree.
    const core::Account account = core::account_added(*request, folder->name, folder->path);
    settings.patch(core::account_add_patch(snapshot, account));
    return core::account_added_json(account);
}

core::Result<core::Json> accounts_remove(host::SettingsStore& settings, const std::filesystem::path& app_data,
                                         const core::Json& args) {
    core::CommandArgs reader(args, "accounts_remove");
    auto id = CORVANTA_TRY(reader.required_string("id"));
    auto delete_dir = CORVANTA_TRY(reader.optional_bool("deleteDir"));
    // A missing deleteDir counts as false: the account leaves the settings and its folder stays.
    const bool deleting = delete_dir.value_or(false);

    const core::Json snapshot = settings.snapshot();
    auto account = core::account_remove_target(snapshot, id);
    if (!account)
        return core::fail(account.error());
    // The folder goes first. If it cannot be removed, the return comes before the patch, and the
    // account stays listed so that the removal can be tried again.
    if (deleting) {
        if (auto removed = host::account_dir_remove(app_data, account->dir); !removed)
            return core::fail(removed.error());
    }
    settings.patch(core::account_remove_patch(snapshot, id));

    core::Json answer = core::Json::object();
    answer["id"] = id;
    answer["removed"] = true;
    // True is reached only after the folder step reported success; with false, the dir below tells
    // the caller which folder was left in place.
    answer["directoryDeleted"] = deleting;
    answer["dir"] = account->dir;
    return answer;
}

void accounts_commands_add(Router& router, Application& app) {
    // The handlers hold a reference to the application and look up the settings at each call, so
    // the application must live as long as the router.
    router.add("accounts_list", [&app](const CommandCall&) { return accounts_list(*app.state->settings); });
    router.add("accounts_add", [&app](const CommandCall& call) {
        return accounts_add(*app.state->settings, platform::app_data_dir(), call.args);
    });
    router.add("accounts_remove", [&app](const CommandCall& call) {
        return accounts_remove(*app.state->settings, platform::app_data_dir(), call.args);
    });
}

}  // namespace corvanta::app
