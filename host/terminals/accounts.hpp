// Account folders on disk: making a new one under the accounts root, and deleting one only when
// it really lies inside that root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/terminals/accounts.hpp"

namespace corvanta::host {

struct AccountFolder {
    std::string name;  // the folder's own name, as the account id ends
    std::string path;  // <app_data>/accounts/<tool>/<name>
};

// Creates (0700, with missing parents) the first candidate folder that is not in `taken` and does
// not exist yet; "too many accounts named like "{name}"" when all 98 are used.
core::Result<AccountFolder> account_dir_make(const std::filesystem::path& app_data, core::AgentCli cli,
                                             std::string_view trimmed_name, const std::vector<std::string>& taken);

// Deletes an account's folder with everything in it, but only a folder strictly inside the
// accounts root once links are resolved; links met inside are removed, never followed. A folder
// that is already gone succeeds when its path lies inside the root.
core::Result<void> account_dir_remove(const std::filesystem::path& app_data, std::string_view dir);

}  // namespace corvanta::host
