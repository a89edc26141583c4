// Program lookup on PATH.
#include "platform/process/shells.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace corvanta::platform {

namespace {

// What is searched when the environment has no PATH.
constexpr std::string_view k_default_search_path = "/usr/local/bin:/usr/bin:/bin";

bool runnable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string_view> search_path_folders(std::string_view path_value) {
    std::vector<std::string_view> folders;
    for (;;) {
        const auto colon = path_value.find(':');
        const std::string_view folder = path_value.substr(0, colon);
        if (folder.starts_with('/'))
            folders.push_back(folder);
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
        std::error_code error;
        auto absolute = std::filesystem::absolute(name, error);
        return error ? std::nullopt : std::optional<std::string>(absolute.string());
    }
    const char* path = std::getenv("PATH");
    for (std::string_view folder : search_path_folders(path ? path : k_default_search_path)) {
        std::string candidate = std::string(folder) + "/" + name;
        if (runnable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string shell_default() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell)
        if (auto found = executable_find(shell))
            return *found;
    if (auto bash = executable_find("bash"))
        return *bash;
    return executable_find("sh").value_or("/bin/sh");
}

}  // namespace corvanta::platform
