// Account folders are removed only inside the accounts root, by a walk that follows no link.
#include "host/terminals/accounts.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/projects/paths.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace {

// Creates and deletes account folders under one root inside the app data folder. Creation walks a
// list of candidate names and takes the first that is neither recorded as taken nor present on
// disk, where a link counts as present even when its target is missing. Deletion resolves the root
// and the folder through links before comparing them, and falls back to comparing text when the
// folder is already gone.
bool exists_without_following(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // A path whose attributes cannot be read counts as free.
    return !error && status.type() != std::filesystem::file_type::not_found;
}

core::Error not_an_account_dir(std::string_view dir) {
    return core::fail(fmt::format("{} is not one of Corvanta's account directories", dir));
}

}  // namespace

core::Result<AccountFolder> account_dir_make(const std::filesystem::path& app_data, core::AgentCli cli,
                                             std::string_view trimmed_name, const std::vector<std::string>& taken) {
    for (std::string& candidate : core::account_folder_candidates(trimmed_name)) {
        if (std::find(taken.begin(), taken.end(), candidate) != taken.end())
            continue;
        std::string path = core::account_dir(app_data.string(), cli, candidate);
        if (exists_without_following(path))
            continue;
        if (auto created = platform::create_private_dirs(path); !created)
            return core::fail(created.error());
        return AccountFolder{std::move(candidate), std::move(path)};
    }
    return core::fail(fmt::format("too many accounts named like \"{}\"", trimmed_name));
}

core::Result<void> account_dir_remove(const std::filesystem::path& app_data, std::string_view dir) {
    const std::filesystem::path root = core::accounts_root(app_data.string());
    std::error_code error;
    // canonical() fails when the root does not exist; the unresolved root still lets the
    // already-gone case below be judged.
    std::filesystem::path resolved_root = std::filesystem::canonical(root, error);
    if (error)
        resolved_root = root;

    const std::filesystem::path path(dir);
    if (std::filesystem::exists(path, error)) {
        const std::filesystem::path target = std::filesystem::canonical(path, error);
        if (error)
            return core::fail(platform::os_error_text(error.value()));
        if (core::path_eq(resolved_root.string(), target.string()))
            return core::fail("that is the accounts directory itself, not an account");
        // Both sides are link-free here, so a link inside the root that points to /home/x resolves
        // to /home/x and is refused.
        if (!core::path_inside(resolved_root.string(), target.string()))
            return not_an_account_dir(dir);
        return platform::remove_folder_inside(resolved_root, target);
    }

    // Nothing exists to resolve, so the path is judged by its text. With the root /d/accounts,
    // "/d/accounts/a/../../b" normalises to /d/b and is refused, while "/d/accounts/a" counts as
    // removed.
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    const std::string form = absolute.lexically_normal().string();
    if (core::path_eq(resolved_root.string(), form) || !core::path_inside(resolved_root.string(), form))
        return not_an_account_dir(dir);
    return {};
}

}  // namespace corvanta::host
