// Starting a program from the paths it may be at, for a child between fork and exec: only
// async-signal-safe calls, nothing allocated.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace corvanta::platform {

// What the kernel runs when a file has no interpreter line (ENOEXEC), as the shells do.
inline constexpr const char* k_script_shell = "/bin/sh";

// Returns only when no candidate ran: the errno that says most about why. `script_argv` is
// `argv` behind the script shell, with slot 1 free for the candidate.
inline int exec_candidates(std::vector<std::string>& candidates, char** argv, char** envp, char** script_argv) {
    int failure = ENOENT;
    bool denied = false;
    for (auto& candidate : candidates) {
        ::execve(candidate.c_str(), argv, envp);
        if (errno == ENOEXEC) {
            script_argv[1] = candidate.data();
            ::execve(k_script_shell, script_argv, envp);
        }
        failure = errno;
        switch (failure) {
        case EACCES:
            denied = true;
            break;
        case ENOENT:
        case ENOTDIR:
        case ESTALE:
        case ENODEV:
        case ETIMEDOUT:
            break;
        default:
            return failure;
        }
    }
    // A file found but not runnable says more than the folders where nothing was found.
    return denied ? EACCES : failure;
}

}  // namespace corvanta::platform
