// SIGPIPE would otherwise end the process on the first write after the agent closed its end.
#include "platform/base/self.hpp"

#include <unistd.h>

#include <csignal>
#include <string_view>
#include <system_error>

extern char** environ;

namespace corvanta::platform {

std::filesystem::path executable_dir() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : exe.parent_path();
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty())
        return std::nullopt;
    return exe;
}

std::int64_t process_id() { return static_cast<std::int64_t>(::getpid()); }

std::vector<std::pair<std::string, std::string>> process_environment() {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        pairs.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return pairs;
}

void broken_pipe_ignore() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace corvanta::platform
