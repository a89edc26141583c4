// The program's folders on Linux, following the XDG base directories.
#include "platform/files/folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/files/files.hpp"
#include "platform/linux/base/os_error.hpp"

namespace corvanta::platform {

namespace {

constexpr const char* runtime_fallback_name = "corvanta-runtime";

// An empty variable counts as unset, as the XDG rules say for their own variables.
const char* env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string home_dir() {
    if (const char* home = env_text("HOME"))
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path app_data_dir() {
    if (const char* appdata = env_text("APPDATA"))
        return std::filesystem::path(appdata) / "Corvanta";
    if (const char* config = env_text("XDG_CONFIG_HOME"))
        return std::filesystem::path(config) / "Corvanta";
    return std::filesystem::path(home_dir()) / ".config" / "Corvanta";
}

std::filesystem::path local_data_root() {
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
        if (const char* folder = env_text(name); folder != nullptr && *folder == '/')
            return folder;
    }
    return std::filesystem::path(home_dir()) / ".local" / "share";
}

std::filesystem::path local_data_dir() { return local_data_root() / "Corvanta"; }

std::string profile_dir() {
    if (const char* profile = env_text("USERPROFILE"))
        return profile;
    if (const char* home = env_text("HOME"))
        return home;
    return "/";
}

std::filesystem::path runtime_dir_path() {
    if (const char* runtime = env_text("XDG_RUNTIME_DIR"))
        return std::filesystem::path(runtime) / "corvanta";
    // Without a session runtime folder, one inside the user's own cache folder: a fixed name in
    // a shared folder could be taken first by another user to keep the dashboard from starting.
    if (const char* cache = env_text("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
        return std::filesystem::path(cache) / runtime_fallback_name;
    return std::filesystem::path(home_dir()) / ".cache" / runtime_fallback_name;
}

core::Result<std::filesystem::path> runtime_dir() {
    const std::filesystem::path folder = runtime_dir_path();

    if (auto parent = create_private_dirs(folder.parent_path()); !parent)
        return core::fail(parent.error());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return os_error();
    // Opened without following a link, and checked and tightened through the same descriptor, so
    // a link planted in the folder's place never redirects our sockets elsewhere.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            return core::fail(fmt::format("{} is not a folder", folder.string()));
        return os_error();
    }
    struct stat info {};
    core::Result<void> checked;
    if (::fstat(fd, &info) != 0)
        checked = os_error();
    else if (info.st_uid != getuid())
        checked = core::fail(fmt::format("{} belongs to another user", folder.string()));
    else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0)
        checked = os_error();
    ::close(fd);
    if (!checked)
        return core::fail(checked.error());
    return folder;
}

}  // namespace corvanta::platform
