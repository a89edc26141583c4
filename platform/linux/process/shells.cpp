// Program lookup on PATH.
#include "platform/process/shells.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace corvanta::platform {

namespace {

// What is searched when the environment has no PATH.
constexpr std::string_view k_default_search_path = "/usr/local/bin:/usr/bin:/bin";

// stat follows symbolic links, so a link to a program counts; a folder, a dangling link or a
// failed stat gives false.
bool regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file check comes first because access with X_OK also succeeds on a folder that may be
// entered.
bool runnable(const std::string& path) { return regular_file(path) && ::access(path.c_str(), X_OK) == 0; }

std::optional<std::string> absolute_path(const std::string& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? std::nullopt : std::optional<std::string>(absolute.string());
}

// The view points into the environment itself, so it holds only until PATH is changed. A PATH that
// is set but empty stays empty and does not bring in the default.
std::string_view environment_path() {
    const char* path = std::getenv("PATH");
    return path ? std::string_view(path) : k_default_search_path;
}

}  // namespace

// The folders are views into `path_value`, whose text must outlive them. Empty and relative
// entries are dropped: "/usr/bin::bin:/bin" gives "/usr/bin" and "/bin".
std::vector<std::string_view> search_path_folders(std::string_view path_value) {
    std::vector<std::string_view> folders;
    for (;;) {
        const auto colon = path_value.find(':');
        const std::string_view folder = path_value.substr(0, colon);
        if (folder.starts_with('/'))
            folders.push_back(folder);
        // The last entry has to leave here: npos + 1 wraps to 0, so the prefix removal below would
        // take nothing off and the loop would never end.
        if (colon == std::string_view::npos)
            return folders;
        path_value.remove_prefix(colon + 1);
    }
}

std::optional<std::string> executable_find(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (!runnable(name))
            return std::nullopt;
        // Made absolute here: a child started in another folder would read it from there.
        return absolute_path(name);
    }
    for (std::string_view folder : search_path_folders(environment_path())) {
        std::string candidate = std::string(folder) + "/" + name;
        if (runnable(candidate))
            return candidate;
    }
    return std::nullopt;
}

ExeFound exe_find_on_path(std::string_view name, const std::vector<std::string>& extra_folders,
                          std::string_view path_value) {
    const std::string wanted(name);
    if (wanted.find('/') != std::string::npos) {
        if (regular_file(wanted))
            if (auto absolute = absolute_path(wanted))
                return *absolute;
        return core::ExeNotFound{wanted, {wanted}, {}, 0};
    }
    // Counts entries as written, one more than the colons, so "/a:b:/c" gives 3 although "b" is
    // never searched.
    core::ExeNotFound missing{wanted, core::exe_candidates(name), extra_folders,
                              static_cast<std::size_t>(std::count(path_value.begin(), path_value.end(), ':')) + 1};
    std::vector<std::string_view> folders = search_path_folders(path_value);
    // A relative extra folder would be read from wherever the dashboard was started.
    for (const auto& folder : extra_folders)
        if (folder.starts_with('/'))
            folders.push_back(folder);
    // Folder order outranks candidate order: each candidate is tried in one folder before the next
    // folder, and the extra folders come after those of PATH.
    for (std::string_view folder : folders)
        for (const auto& candidate : missing.candidates) {
            std::string path = std::string(folder) + "/" + candidate;
            if (runnable(path))
                return path;
        }
    return missing;
}

ExeFound exe_find_on_path(std::string_view name, const std::vector<std::string>& extra_folders) {
    return exe_find_on_path(name, extra_folders, environment_path());
}

// SHELL may be a path or a bare name, and one that cannot be run falls through to bash, then sh.
// The final "/bin/sh" is returned without a check, so the answer is never empty.
std::string shell_default() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell)
        if (auto found = executable_find(shell))
            return *found;
    if (auto bash = executable_find("bash"))
        return *bash;
    return executable_find("sh").value_or("/bin/sh");
}

}  // namespace corvanta::platform
