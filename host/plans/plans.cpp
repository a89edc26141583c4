// Every listing reads the folder afresh: the folder is the store, and people may edit it by hand.
#include "host/plans/plans.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/plans/plans.hpp"
#include "core/plans/save.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

// Plan files are small; a larger file at the target is no plan the guard needs to read.
constexpr std::size_t k_plan_read_cap = 16 * 1024 * 1024;

core::Json failed(std::string error) {
    core::Json answer = core::Json::object();
    answer["ok"] = false;
    answer["error"] = std::move(error);
    return answer;
}

// Tells temporary files apart. A clock set before 1970 gives a negative count, which the cast
// would wrap to a huge number; it becomes 0 instead.
std::uint64_t nanoseconds_since_epoch() {
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// A path can hold bytes that are not UTF-8, while the messages it goes into travel as JSON text.
std::string shown(const fs::path& path) { return core::utf8_lossy(path.string()); }

}  // namespace

fs::path plans_dir() { return platform::app_data_dir() / "plans"; }

std::vector<core::Json> plan_entries_read(const fs::path& folder) {
    std::vector<core::Json> entries;
    std::error_code error;
    // With the error code given, a folder that is missing or cannot be opened does not throw: the
    // loop below is never entered and the list stays empty.
    fs::directory_iterator it(folder, error);
    // A failure while stepping ends the loop as well, and the entries read up to then are still
    // returned.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!core::plan_file_listed(name))
            continue;
        // Kept apart from the loop's own error, so that a dangling link or a file that vanished
        // skips this one entry and does not end the listing.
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

// The name is judged before the join because joining an absolute path replaces the folder
// altogether: "/plans" joined with "/x" gives "/x". Saving and deleting both get their paths here.
core::Result<fs::path> plan_file_check(const fs::path& folder, std::string_view file) {
    if (!core::plan_file_name_valid(file))
        return core::fail(core::plan_file_refusal(file));
    return folder / std::string(file);
}

// The steps run so that a failure leaves the stored plans as they were: the target is checked and
// written first, and the file the plan came from goes last. The folder is made before the text and
// the file name are checked, so a refused save can still leave an empty folder behind.
core::Json plan_save(const fs::path& folder, const core::Json& payload) {
    auto request = core::plan_save_request(payload);
    if (!request)
        return failed(request.error());
    if (auto made = platform::create_private_dirs(folder); !made)
        return failed(fmt::format("could not make {}: {}", shown(folder), made.error()));
    auto text = core::plan_save_text(request->plan);
    if (!text)
        return failed(text.error());
    auto target = plan_file_check(folder, request->file);
    if (!target)
        return failed(target.error());

    // Whatever cannot be read as a plan (missing, broken, not a file) is no plan to protect.
    if (auto existing = platform::read_found_file(*target, k_plan_read_cap, platform::FoundLinks::Follow)) {
        // This needs the name to be text: get_ref throws on any other type.
        const std::string& name = request->plan["name"].get_ref<const std::string&>();
        if (auto free = core::plan_replace_check(request->file, *existing, name, request->from); !free)
            return failed(free.error());
    }

    // The temporary file lies in the plans folder itself, hence on the target's file system, as a
    // rename requires. The process id keeps two running programs apart, the time two saves of one
    // program.
    const fs::path temporary = folder / fmt::format(".plan.{}.{}.tmp", ::getpid(), nanoseconds_since_epoch());
    auto written = platform::write_replacing(*target, temporary, *text, platform::FileOwner{}, nullptr);
    if (!written)
        return failed(fmt::format("could not write {}: {}", shown(*target), written.error()));

    // Saving under the name the plan was opened from must skip this, or the file just written
    // would be removed. The new plan is already stored by now, so an old name that is refused or
    // an unlink that fails still answers ok.
    if (request->from && !core::plan_from_same(*request->from, request->file)) {
        if (auto old = plan_file_check(folder, *request->from))
            (void)::unlink(old->c_str());
    }
    core::Json answer = core::Json::object();
    answer["ok"] = true;
    answer["file"] = request->file;
    return answer;
}

core::Json plan_delete(const fs::path& folder, std::string_view file) {
    auto path = plan_file_check(folder, file);
    if (!path)
        return failed(path.error());
    // Removes the name and does not follow it: for a plan listed through a link, the link goes and
    // the file it leads to stays.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return failed(fmt::format("could not delete {}: {}", core::utf8_lossy(file), platform::os_error_text(errno)));
    core::Json answer = core::Json::object();
    answer["ok"] = true;
    return answer;
}

}  // namespace corvanta::host
