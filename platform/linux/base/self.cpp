// SIGPIPE would otherwise end the process on the first write after the agent closed its end.
#include "platform/base/self.hpp"

#include <unistd.h>

#include <csignal>
#include <system_error>

namespace corvanta::platform {

std::filesystem::path executable_dir() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : exe.parent_path();
}

std::int64_t process_id() { return static_cast<std::int64_t>(::getpid()); }

void broken_pipe_ignore() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace corvanta::platform
