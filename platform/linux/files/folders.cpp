// The program's folders on Linux, following the XDG base directories.
#include "platform/files/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/base/os_error.hpp"

namespace corvanta::platform {

namespace {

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
    return fmt::format("/tmp/corvanta-{}", getuid());
}

core::Result<std::filesystem::path> runtime_dir() {
    const std::filesystem::path folder = runtime_dir_path();

    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return os_error();
    // lstat: a link planted in a shared folder must not redirect our sockets elsewhere.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return os_error();
    if (!S_ISDIR(info.st_mode))
        return core::fail(fmt::format("{} is not a folder", folder.string()));
    if (info.st_uid != getuid())
        return core::fail(fmt::format("{} belongs to another user", folder.string()));
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return os_error();
    return folder;
}

}  // namespace corvanta::platform
