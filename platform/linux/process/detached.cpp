// Detached programs on Linux: posix_spawn into a session of their own, reaped through a pidfd
// that the event loop watches, so no thread waits and no zombie stays behind.
#include "platform/process/detached.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/process/loop_reap.hpp"
#include "platform/process/shells.hpp"
#include "platform/linux/process/spawn_argv.hpp"

extern char** environ;

namespace corvanta::platform {

// The child must not have been reaped yet, or its pid could already name another process. Once
// open, the pidfd stays tied to this child, and it turns readable when the child ends.
void loop_reap(int pid) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
    if (handle < 0)
        return;
    g_unix_fd_add(
        handle, G_IO_IN,
        [](gint fd, GIOCondition, gpointer) -> gboolean {
            siginfo_t info{};
            // Someone else may have reaped it first (the orphan reaper): then there is nothing to take.
            ::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
            ::close(fd);
            // The source must go with the descriptor it watched: the closed number may be reused
            // for something unrelated.
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

core::Result<void> program_start_detached(const ProcessSpawn& spawn) {
    std::string program = spawn.program;
    // posix_spawn does not search PATH, so a bare name is resolved here. A path with a slash is
    // used as it stands; a relative one is resolved in the child after the change to `cwd`.
    if (program.find('/') == std::string::npos) {
        auto found = executable_find(program);
        if (!found)
            return os_error(ENOENT);
        program = std::move(*found);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // File actions run in the order added. Input reads as empty and output is discarded;
    // descriptors from 3 up are closed last.
    for (int stream : {0, 1, 2})
        ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    if (spawn.cwd)
        ::posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd->c_str());
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Blocked and ignored signals would otherwise survive exec, so the child gets an empty mask
    // and default dispositions.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    SpawnArgv argv = spawn_argv(spawn);

    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int failure = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return os_error(failure);
    // Success means only that the program started; its exit status is collected later and dropped.
    loop_reap(pid);
    return {};
}

}  // namespace corvanta::platform
