// Children on a pseudo-terminal: this process keeps the master side, the child leads a session of
// its own on the slave side.
#include "platform/process/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/process/waited_children.hpp"

namespace corvanta::platform {

namespace {

// What the C library searches when the environment has no PATH.
constexpr std::string_view k_default_search_path = "/bin:/usr/bin";
constexpr const char* k_script_shell = "/bin/sh";

// Everything the child needs, built before fork: between fork and exec the child of a threaded
// process may not allocate.
struct ChildPlan {
    std::vector<std::string> env_entries;
    std::vector<char*> envp;
    std::vector<std::string> arg_texts;
    std::vector<char*> argv;
    // The same arguments behind the script shell, for a file the kernel cannot run (ENOEXEC);
    // slot 1 is filled with the candidate in the child.
    std::vector<char*> script_argv;
    std::vector<std::string> candidates;
    const char* cwd = nullptr;
    int slave = -1;
    int error_write = -1;
};

std::vector<std::string> program_candidates(const PtySpawn& spawn) {
    if (spawn.program.empty())
        return {};
    if (spawn.program.find('/') != std::string::npos)
        return {spawn.program};
    std::string_view search = k_default_search_path;
    for (const auto& [name, value] : spawn.env) {
        if (name == "PATH") {
            search = value;
            break;
        }
    }
    std::vector<std::string> candidates;
    for (;;) {
        auto colon = search.find(':');
        std::string_view folder = search.substr(0, colon);
        // An empty entry is the current folder, as for the shell.
        candidates.push_back(folder.empty() ? spawn.program : fmt::format("{}/{}", folder, spawn.program));
        if (colon == std::string_view::npos)
            break;
        search.remove_prefix(colon + 1);
    }
    return candidates;
}

void child_plan_build(ChildPlan& plan, const PtySpawn& spawn) {
    for (const auto& [name, value] : spawn.env)
        plan.env_entries.push_back(name + "=" + value);
    for (auto& entry : plan.env_entries)
        plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);

    plan.arg_texts.push_back(spawn.program);
    plan.arg_texts.insert(plan.arg_texts.end(), spawn.args.begin(), spawn.args.end());
    for (auto& text : plan.arg_texts)
        plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);

    plan.script_argv.push_back(const_cast<char*>(k_script_shell));
    plan.script_argv.push_back(nullptr);
    plan.script_argv.insert(plan.script_argv.end(), plan.argv.begin() + 1, plan.argv.end());

    plan.candidates = program_candidates(spawn);
    plan.cwd = spawn.cwd.empty() ? nullptr : spawn.cwd.c_str();
}

[[noreturn]] void child_fail(const ChildPlan& plan, int code) {
    while (::write(plan.error_write, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Only async-signal-safe calls from here on.
[[noreturn]] void child_run(ChildPlan& plan) {
    // The parent blocked every signal around fork, so no inherited handler can run here before the
    // dispositions are back to their defaults.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (::setsid() < 0)
        child_fail(plan, errno);
    if (::ioctl(plan.slave, TIOCSCTTY, 0) < 0)
        child_fail(plan, errno);
    for (int stream = 0; stream < 3; ++stream)
        if (::dup2(plan.slave, stream) < 0)
            child_fail(plan, errno);
    ::close(plan.slave);
    if (plan.cwd != nullptr && ::chdir(plan.cwd) < 0)
        child_fail(plan, errno);
    // Libraries of the dashboard open descriptors without close-on-exec; none belongs to a shell.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

    int failure = ENOENT;
    bool denied = false;
    for (auto& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), plan.envp.data());
        if (errno == ENOEXEC) {
            plan.script_argv[1] = candidate.data();
            ::execve(k_script_shell, plan.script_argv.data(), plan.envp.data());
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
            child_fail(plan, failure);
        }
    }
    // A file found but not runnable says more than the folders where nothing was found.
    child_fail(plan, denied ? EACCES : failure);
}

// The child moves the slave onto 0, 1 and 2; neither it nor the error pipe may already sit there.
bool move_above_standard_streams(UniqueFd& fd) {
    if (fd.get() > 2)
        return true;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        return false;
    fd.reset(moved);
    return true;
}

UniqueFd slave_open(int master) {
    // Opening through the master itself cannot reach another terminal that reused the name.
    UniqueFd slave(::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave)
        return slave;
    char name[PATH_MAX];
    if (::ptsname_r(master, name, sizeof name) != 0)
        return UniqueFd();
    return UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

class LinuxPty final : public Pty {
public:
    LinuxPty(UniqueFd master, int pid) : m_master(std::move(master)), m_pid(pid) {}

    ~LinuxPty() override {
        if (!m_waited) {
            // From now on an adopted-orphan reaper may collect it.
            std::lock_guard guard(waited_children_mutex());
            waited_children_remove(m_pid);
        }
    }

    int pid() const override { return m_pid; }

    core::Result<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            ssize_t got = ::read(m_master.get(), buffer.data(), buffer.size());
            if (got > 0)
                return gather(buffer, static_cast<std::size_t>(got));
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno == EINTR)
                continue;
            // Every holder of the slave side closed it: the child and its jobs are gone.
            if (errno == EIO)
                return std::size_t{0};
            return os_error();
        }
    }

    // The line discipline hands over at most 4 KB a read. What a busy child has already written
    // is taken in the same read, for at most 4 ms, so that a burst leaves as a few large pieces
    // instead of hundreds of small ones; a lone echo waits a millisecond at most.
    std::size_t gather(std::span<char> buffer, std::size_t total) {
        constexpr int k_gather_wait_ms = 1;
        constexpr auto k_gather_for = std::chrono::milliseconds(4);
        const auto until = std::chrono::steady_clock::now() + k_gather_for;
        while (total < buffer.size() && std::chrono::steady_clock::now() < until) {
            pollfd ready{m_master.get(), POLLIN, 0};
            if (::poll(&ready, 1, k_gather_wait_ms) <= 0 || !(ready.revents & POLLIN))
                break;
            ssize_t more = ::read(m_master.get(), buffer.data() + total, buffer.size() - total);
            if (more <= 0)
                break;
            total += static_cast<std::size_t>(more);
        }
        return total;
    }

    core::Result<void> write(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t written = ::write(m_master.get(), bytes.data(), bytes.size());
            if (written >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd ready{m_master.get(), POLLOUT, 0};
                if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                    return os_error();
                continue;
            }
            return os_error();
        }
        return {};
    }

    core::Result<void> resize(std::uint16_t cols, std::uint16_t rows) override {
        winsize size{};
        size.ws_col = cols;
        size.ws_row = rows;
        if (::ioctl(m_master.get(), TIOCSWINSZ, &size) < 0)
            return os_error();
        return {};
    }

    std::optional<int> wait() override {
        if (m_waited)
            return m_exit_code;
        for (;;) {
            int status = 0;
            pid_t got = ::waitpid(m_pid, &status, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == m_pid && WIFEXITED(status))
                m_exit_code = WEXITSTATUS(status);
            else if (got == m_pid && WIFSIGNALED(status))
                m_exit_code = 128 + WTERMSIG(status);
            else if (got == m_pid)
                continue;
            break;
        }
        m_waited = true;
        std::lock_guard guard(waited_children_mutex());
        waited_children_remove(m_pid);
        return m_exit_code;
    }

private:
    UniqueFd m_master;
    int m_pid;
    bool m_waited = false;
    std::optional<int> m_exit_code;
};

}  // namespace

core::Result<std::unique_ptr<Pty>> Pty::spawn(const PtySpawn& spawn) {
    auto start_failure = [&](int code) {
        return core::fail(fmt::format("could not start `{}` in `{}`: {}", spawn.program, spawn.cwd, os_error_text(code)));
    };
    auto terminal_failure = [](int code) {
        return core::fail(fmt::format("could not open a pseudo-terminal: {}", os_error_text(code)));
    };

    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return terminal_failure(errno);
    UniqueFd slave = slave_open(master.get());
    if (!slave || !move_above_standard_streams(slave))
        return terminal_failure(errno);

    winsize size{};
    size.ws_col = std::max<std::uint16_t>(spawn.cols, 1);
    size.ws_row = std::max<std::uint16_t>(spawn.rows, 1);
    if (::ioctl(slave.get(), TIOCSWINSZ, &size) < 0)
        return terminal_failure(errno);
    // The output is read as UTF-8, so the line editor erases whole characters too.
    termios modes{};
    if (::tcgetattr(slave.get(), &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &modes);
    }

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) < 0)
        return start_failure(errno);
    UniqueFd error_read(pipe_ends[0]);
    UniqueFd error_write(pipe_ends[1]);
    if (!move_above_standard_streams(error_write))
        return start_failure(errno);

    ChildPlan plan;
    child_plan_build(plan, spawn);
    plan.slave = slave.get();
    plan.error_write = error_write.get();

    pid_t pid = -1;
    {
        std::lock_guard guard(waited_children_mutex());
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pid = ::fork();
        if (pid == 0)
            child_run(plan);
        int fork_error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (pid < 0)
            return start_failure(fork_error);
        waited_children_add(pid);
    }
    slave.reset();
    error_write.reset();

    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(error_read.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return std::unique_ptr<Pty>(std::make_unique<LinuxPty>(std::move(master), pid));

    int failure = got == sizeof child_error ? child_error : got < 0 ? errno : EIO;
    if (got < 0)
        ::kill(pid, SIGKILL);  // whether it got to run is unknown: it must not stay
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard guard(waited_children_mutex());
        waited_children_remove(pid);
    }
    return start_failure(failure);
}

}  // namespace corvanta::platform
