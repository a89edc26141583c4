// A double fork into a session of its own with its streams on the null device: the installer
// outlives this process and is nobody's child to wait for. Its exec failure comes back over a
// close-on-exec pipe.
#include "app/update_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/update_install.hpp"
#include "core/updates/manifest.hpp"
#include "host/log/log.hpp"
#include "host/updates/update_run.hpp"
#include "platform/base/self.hpp"
#include "platform/files/digest.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "corvanta_host::update";

std::string digest_hex(const platform::Sha256& digest) { return core::sha256_hex(digest.data()); }

// 0, or the errno of the step that failed.
int detached_start(const std::vector<std::string>& arguments) {
    // Filled before the fork, as allocating memory in the child of a threaded process could hang
    // on a lock another thread held. The pointers borrow from `arguments`, which must stay
    // unchanged until the exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t first = ::fork();
    if (first < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (first == 0) {
        // Only calls that are safe after fork in a threaded process.
        ::close(report[0]);
        ::setsid();
        // The first child leads the new session; the second does not, so it cannot gain a
        // controlling terminal by opening one. The first exits at once, which hands the second to
        // another parent.
        const pid_t second = ::fork();
        if (second != 0) {
            if (second < 0) {
                const int error = errno;
                (void)!::write(report[1], &error, sizeof error);
            }
            ::_exit(0);
        }
        const int null = ::open("/dev/null", O_RDWR);
        for (int stream : {0, 1, 2})
            ::dup2(null, stream);
        // open gives the lowest free number, so it may return 0, 1 or 2 when a standard stream was
        // closed; closing it would then undo the redirection.
        if (null > 2)
            ::close(null);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execv(argv[0], argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps the first child so that it does not stay a zombie.
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        // Returns once the last write end is closed. A successful exec closes it with nothing
        // written, so 0 bytes arrive and the result is 0; a failure delivers the errno as one int.
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == sizeof error ? error : 0;
}

}  // namespace

void update_installer_start(Application& app) {
    const core::UpdateState state = host::update_state_read(*app.state->updater);
    if (!state.staged)
        return;
    struct stat info{};
    if (::stat(state.staged->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    // Checked here so that a mismatch reaches the dashboard's log. The installer hashes the file
    // again after its wait, as the file could change in between.
    const auto digest = platform::file_sha256(*state.staged);
    if (!digest || digest_hex(*digest) != state.staged_digest) {
        host::log_error(k_target,
                        "the update installer would not start: the staged update no longer matches its signed digest");
        return;
    }
    // The program and the switch come first; the next three are what update_install_run reads as
    // args[0] to args[2]. The process id is taken here, before any fork, so it is that of the
    // process to be waited for.
    std::vector<std::string> arguments{(platform::executable_dir() / "corvanta").string(),
                                       std::string(k_install_update_switch), *state.staged, state.staged_digest,
                                       std::to_string(::getpid())};
    // Makes a sixth argument; the log message below tells a relaunch by that count.
    if (app.state->updater->relaunch.load())
        arguments.emplace_back("--relaunch");
    if (const int error = detached_start(arguments); error != 0)
        host::log_error(k_target, "the update installer would not start: {}", std::strerror(error));
    else
        host::log_info(k_target, "the update installer started{}", arguments.size() == 6 ? ", to relaunch" : "");
}

}  // namespace corvanta::app
