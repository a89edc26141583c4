// Program lookup on PATH.
#include "platform/process/shells.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace corvanta::platform {

namespace {

bool runnable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> executable_find(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return runnable(name) ? std::optional<std::string>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        auto colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
        if (runnable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string shell_default() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell && executable_find(shell))
        return shell;
    if (auto bash = executable_find("bash"))
        return *bash;
    return executable_find("sh").value_or("/bin/sh");
}

}  // namespace corvanta::platform
