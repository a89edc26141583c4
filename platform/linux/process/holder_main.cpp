// The holder of a job: the parent of the job's program and, as a child subreaper, of every orphan
// below it, so that no process of the job escapes to the dashboard or to init; when the dashboard
// closes the job or dies, the holder ends its whole tree.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/process/child_signals.hpp"
#include "platform/linux/process/exec_candidates.hpp"
#include "platform/linux/process/holder.hpp"
#include "platform/linux/process/process_tree.hpp"

using namespace corvanta::platform;

namespace {

// Sent by the kernel when the thread that started the holder ends; the dashboard itself is gone
// only when the holder has also changed parents.
constexpr int k_parent_death_signal = SIGUSR1;

struct Plan {
    int parent = 0;
    bool terminal = false;
    std::vector<std::string> candidates;
    std::vector<char*> argv;
    std::vector<char*> script_argv;
};

void report(HolderReportKind kind, int value) {
    HolderReport message{kind, value};
    while (::send(k_holder_link_fd, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

bool plan_read(int argc, char** argv, Plan& plan) {
    if (argc < 5)
        return false;
    plan.parent = std::atoi(argv[1]);
    plan.terminal = std::strcmp(argv[2], k_holder_mode_terminal) == 0;
    char* end = nullptr;
    long count = std::strtol(argv[3], &end, 10);
    if (plan.parent <= 0 || *end != '\0' || count < 1 || count > argc - 5)
        return false;
    for (long i = 0; i < count; ++i)
        plan.candidates.emplace_back(argv[4 + i]);
    for (int i = 4 + static_cast<int>(count); i < argc; ++i)
        plan.argv.push_back(argv[i]);
    plan.argv.push_back(nullptr);
    plan.script_argv.push_back(const_cast<char*>(k_script_shell));
    plan.script_argv.push_back(nullptr);
    plan.script_argv.insert(plan.script_argv.end(), plan.argv.begin() + 1, plan.argv.end());
    return true;
}

[[noreturn]] void program_run(Plan& plan, int error_write) {
    child_signals_default();
    int failure = 0;
    // The program leads the terminal's session, so job control and hang-up work as without us.
    if (plan.terminal && (::setsid() < 0 || ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) < 0))
        failure = errno;
    if (failure == 0)
        failure = exec_candidates(plan.candidates, plan.argv.data(), environ, plan.script_argv.data());
    while (::write(error_write, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

[[noreturn]] void tree_end() {
    HeldProcesses held;
    tree_kill(TreeRoots{{::getpid()}, 0}, held);
    held.clear();
    // Everything killed comes back here, its own parent killed with it.
    for (;;) {
        if (::waitpid(-1, nullptr, 0) < 0 && errno != EINTR)
            break;
    }
    ::_exit(0);
}

// Its own end of the terminal would keep the terminal open after the tree has let go of it.
void standard_streams_release() {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    for (int stream = 0; stream < 3; ++stream)
        ::dup2(null, stream);
    if (null > 2)
        ::close(null);
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    if (::fcntl(k_holder_link_fd, F_SETFD, FD_CLOEXEC) < 0)
        return 127;
    if (!plan_read(argc, argv, plan)) {
        report(HolderReportKind::Failed, EINVAL);
        return 127;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    sigset_t handled;
    ::sigemptyset(&handled);
    for (int signal_number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, k_parent_death_signal})
        ::sigaddset(&handled, signal_number);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    ::prctl(PR_SET_PDEATHSIG, k_parent_death_signal, 0, 0, 0);
    if (signals < 0 || ::getppid() != plan.parent) {
        report(HolderReportKind::Failed, signals < 0 ? errno : ESRCH);
        return 127;
    }

    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) < 0) {
        report(HolderReportKind::Failed, errno);
        return 127;
    }
    const pid_t program = ::fork();
    if (program == 0)
        program_run(plan, error_pipe[1]);
    const int fork_error = errno;
    ::close(error_pipe[1]);
    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(error_pipe[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(error_pipe[0]);
    if (program < 0 || got != 0) {
        if (program > 0)
            ::waitpid(program, nullptr, 0);
        report(HolderReportKind::Failed, program < 0 ? fork_error : got == sizeof child_error ? child_error : EIO);
        return 127;
    }
    report(HolderReportKind::Started, program);
    standard_streams_release();

    bool program_running = true;
    for (;;) {
        pollfd ready[2] = {{signals, POLLIN, 0}, {k_holder_link_fd, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            tree_end();
        }
        if (ready[1].revents != 0) {
            char ignored[64];
            ssize_t read = ::recv(k_holder_link_fd, ignored, sizeof ignored, MSG_DONTWAIT);
            if (read == 0 || (read < 0 && errno != EINTR && errno != EAGAIN))
                tree_end();
        }
        if (!(ready[0].revents & POLLIN))
            continue;
        signalfd_siginfo info{};
        while (::read(signals, &info, sizeof info) == sizeof info) {
            if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT || info.ssi_signo == SIGHUP)
                tree_end();
            if (info.ssi_signo == static_cast<unsigned>(k_parent_death_signal) && ::getppid() != plan.parent)
                tree_end();
        }
        // Signals of one kind merge while pending: every ended child is collected at each wake.
        for (;;) {
            int status = 0;
            pid_t ended = ::waitpid(-1, &status, WNOHANG);
            if (ended < 0 && errno == EINTR)
                continue;
            if (ended <= 0)
                break;
            if (ended == program && program_running) {
                program_running = false;
                report(HolderReportKind::Exited, exit_code_of(status));
            }
        }
    }
}
