// Every listing reads the folder afresh: the folder is the store, and people may edit it by hand.
#include "host/plans/plans.hpp"

#include <system_error>

#include "core/plans/plans.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

fs::path plans_dir() { return platform::app_data_dir() / "plans"; }

std::vector<core::Json> plan_entries_read(const fs::path& folder) {
    std::vector<core::Json> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!core::plan_file_listed(name))
            continue;
        std::error_code type_error;
        // status() follows links: a link to a plan file is a plan file, a link to a folder is not.
        const fs::file_status status = it->status(type_error);
        if (type_error || status.type() != fs::file_type::regular)
            continue;
        auto bytes = platform::read_file_or_reason(it->path());
        entries.push_back(bytes ? core::plan_list_entry(name, *bytes) : core::plan_list_unreadable(name, bytes.error()));
    }
    core::plan_list_sort(entries);
    return entries;
}

}  // namespace corvanta::host
