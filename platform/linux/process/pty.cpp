// Children on a pseudo-terminal: this process keeps the master side, non-blocking, read and
// written by one thread; the child leads a session of its own on the slave side, started directly
// or by a job's holder.
#include "platform/process/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/process/child_signals.hpp"
#include "platform/linux/process/exec_candidates.hpp"
#include "platform/linux/process/held_job.hpp"
#include "platform/linux/process/holder.hpp"
#include "platform/linux/process/process_tree.hpp"
#include "platform/linux/process/waited_children.hpp"
#include "platform/process/input_queue.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::platform {

namespace {

// What the C library searches when the environment has no PATH.
constexpr std::string_view k_default_search_path = "/bin:/usr/bin";
// Room past the bound for Ctrl-C, which is what unsticks a terminal whose queue is full.
constexpr std::size_t k_urgent_room = 4096;
constexpr char k_interrupt = '\x03';

// What the child reports on the error pipe when it could not get to run the program.
enum class ChildStage : int { Setup = 1, Holder = 2 };
struct ChildFailure {
    ChildStage stage;
    int code;
};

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
    // Under a job: the holder runs the program, and the child of this process runs the holder.
    std::string holder_path;
    std::vector<std::string> holder_texts;
    std::vector<char*> holder_argv;
    int link = -1;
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
    for (std::string_view folder : search_path_folders(search))
        candidates.push_back(fmt::format("{}/{}", folder, spawn.program));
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

void holder_plan_build(ChildPlan& plan, const std::filesystem::path& holder) {
    plan.holder_path = holder.string();
    plan.holder_texts = {plan.holder_path, std::to_string(::getpid()), k_holder_mode_terminal,
                         std::to_string(plan.candidates.size())};
    plan.holder_texts.insert(plan.holder_texts.end(), plan.candidates.begin(), plan.candidates.end());
    plan.holder_texts.insert(plan.holder_texts.end(), plan.arg_texts.begin(), plan.arg_texts.end());
    for (auto& text : plan.holder_texts)
        plan.holder_argv.push_back(text.data());
    plan.holder_argv.push_back(nullptr);
}

[[noreturn]] void child_fail(const ChildPlan& plan, ChildStage stage, int code) {
    ChildFailure failure{stage, code};
    while (::write(plan.error_write, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Only async-signal-safe calls from here on.
[[noreturn]] void child_run(ChildPlan& plan) {
    // The parent blocked every signal around fork, so no inherited handler can run here before the
    // dispositions are back to their defaults.
    child_signals_default();

    const bool held = plan.link >= 0;
    // A holder leads a session of its own without a terminal; the program it starts takes the
    // terminal in a session of its own below it.
    if (::setsid() < 0)
        child_fail(plan, ChildStage::Setup, errno);
    if (!held && ::ioctl(plan.slave, TIOCSCTTY, 0) < 0)
        child_fail(plan, ChildStage::Setup, errno);
    for (int stream = 0; stream < 3; ++stream)
        if (::dup2(plan.slave, stream) < 0)
            child_fail(plan, ChildStage::Setup, errno);
    ::close(plan.slave);
    if (held && (::dup2(plan.link, k_holder_link_fd) < 0 || ::fcntl(k_holder_link_fd, F_SETFD, 0) < 0))
        child_fail(plan, ChildStage::Setup, errno);
    if (plan.cwd != nullptr && ::chdir(plan.cwd) < 0)
        child_fail(plan, ChildStage::Setup, errno);
    // Libraries of the dashboard open descriptors without close-on-exec; none belongs to a shell.
    ::close_range(held ? k_holder_link_fd + 1 : 3, ~0U, CLOSE_RANGE_CLOEXEC);

    if (held) {
        ::execve(plan.holder_path.c_str(), plan.holder_argv.data(), plan.envp.data());
        child_fail(plan, ChildStage::Holder, errno);
    }
    int failure = exec_candidates(plan.candidates, plan.argv.data(), plan.envp.data(), plan.script_argv.data());
    child_fail(plan, ChildStage::Setup, failure);
}

// The child moves the slave onto 0, 1 and 2 and a holder's link onto 3; none of the descriptors
// it still needs may already sit there.
bool move_above_standard_streams(UniqueFd& fd) {
    if (fd.get() > k_holder_link_fd)
        return true;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, k_holder_link_fd + 1);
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

// The holder of a held child, as its terminal sees it: the child's end is reported on the link.
struct Holder {
    int pid = -1;
    UniqueFd handle;  // pidfd
    UniqueFd link;
};

bool report_read(int link, HolderReport& report) {
    std::size_t have = 0;
    auto* bytes = reinterpret_cast<char*>(&report);
    while (have < sizeof report) {
        ssize_t got = ::recv(link, bytes + have, sizeof report - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

class LinuxPty final : public Pty {
public:
    LinuxPty(UniqueFd master, UniqueFd wake, int pid, UniqueFd handle, std::optional<Holder> holder)
        : m_master(std::move(master)), m_wake(std::move(wake)), m_pid(pid), m_handle(std::move(handle)),
          m_holder(std::move(holder)) {}

    ~LinuxPty() override {
        if (!m_waited) {
            // From now on an adopted-orphan reaper may collect it.
            std::lock_guard guard(waited_children_mutex());
            waited_children_remove(waited_pid());
        }
    }

    int pid() const override { return m_pid; }

    core::Result<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            const bool pending = input_flush();
            const int held_ms = hold_left_ms();
            const short wanted = static_cast<short>((held_ms < 0 ? POLLIN : 0) | (pending ? POLLOUT : 0));
            pollfd ready[2] = {{m_master.get(), wanted, 0}, {m_wake.get(), POLLIN, 0}};
            const int polled = ::poll(ready, 2, held_ms);
            if (polled < 0) {
                if (errno == EINTR)
                    continue;
                return os_error();
            }
            if (polled == 0)
                continue;
            if (ready[1].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!::read(m_wake.get(), &count, sizeof count);
            }
            if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::read(m_master.get(), buffer.data(), buffer.size());
            if (got > 0)
                return gather(buffer, static_cast<std::size_t>(got));
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Every holder of the slave side closed it (EIO): the child and its jobs are gone.
            if (got == 0 || errno == EIO) {
                input_close();
                return std::size_t{0};
            }
            return os_error();
        }
    }

    // The line discipline hands over at most 4 KB a read. What a busy child has already written
    // is taken in the same read, for at most 4 ms, so that a burst leaves as a few large reads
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

    void hold(std::chrono::milliseconds longest) override {
        const auto until = std::chrono::steady_clock::now() + longest;
        m_held_until.store(std::max<std::int64_t>(1, until.time_since_epoch().count()));
    }

    void release() override {
        m_held_until.store(0);
        wake();
    }

    PtyInput write(std::string_view bytes) override {
        std::lock_guard guard(m_input_lock);
        if (m_input_closed)
            return PtyInput::Closed;
        if (!m_input.push(bytes))
            return PtyInput::Full;
        wake();
        return PtyInput::Queued;
    }

    PtyInput interrupt() override {
        std::lock_guard guard(m_input_lock);
        if (m_input_closed)
            return PtyInput::Closed;
        // The master answers with the slave's modes. A signal passes the bytes the kernel still
        // holds for a program that does not read, which the byte itself would wait behind.
        termios modes{};
        if (::tcgetattr(m_master.get(), &modes) == 0 && (modes.c_lflag & ISIG) && modes.c_cc[VINTR] == k_interrupt &&
            ::ioctl(m_master.get(), TIOCSIG, SIGINT) == 0)
            return PtyInput::Queued;
        if (!m_input.push_urgent(std::string_view(&k_interrupt, 1), k_urgent_room))
            return PtyInput::Full;
        wake();
        return PtyInput::Queued;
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
        m_exit_code = m_holder ? held_wait() : direct_wait();
        m_waited = true;
        std::lock_guard guard(waited_children_mutex());
        waited_children_remove(waited_pid());
        return m_exit_code;
    }

    void kill() override {
        if (m_handle)
            pidfd_send_signal(m_handle.get(), SIGKILL);
    }

private:
    int waited_pid() const { return m_holder ? m_holder->pid : m_pid; }

    std::optional<int> direct_wait() {
        for (;;) {
            int status = 0;
            pid_t got = ::waitpid(m_pid, &status, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == m_pid && (WIFEXITED(status) || WIFSIGNALED(status)))
                return exit_code_of(status);
            if (got != m_pid)
                return std::nullopt;
        }
    }

    // The holder passes on the program's end and stays for what the program left running; a link
    // that ends first means the holder itself was ended, and its own status is the answer.
    std::optional<int> held_wait() {
        HolderReport report{};
        while (report_read(m_holder->link.get(), report)) {
            if (report.kind == HolderReportKind::Exited)
                return report.value;
        }
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PIDFD, static_cast<id_t>(m_holder->handle.get()), &info, WEXITED) == 0)
                return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
            if (errno != EINTR)
                return std::nullopt;
        }
    }

    // -1 while output is taken; otherwise the milliseconds the hold still lasts (at least 1).
    int hold_left_ms() {
        std::int64_t until = m_held_until.load();
        if (until == 0)
            return -1;
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        if (now >= until) {
            m_held_until.compare_exchange_strong(until, 0);
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::duration(until - now));
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 60000));
    }

    void wake() {
        std::uint64_t one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
    }

    // Writes what the terminal takes now; answers whether input still waits.
    bool input_flush() {
        std::lock_guard guard(m_input_lock);
        while (!m_input.empty()) {
            std::string_view front = m_input.front();
            ssize_t written = ::write(m_master.get(), front.data(), front.size());
            if (written > 0) {
                m_input.consume(static_cast<std::size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno == EAGAIN)
                return true;
            // The terminal refuses input for good; the reader learns its end next.
            m_input.clear();
            return false;
        }
        return false;
    }

    void input_close() {
        std::lock_guard guard(m_input_lock);
        m_input_closed = true;
        m_input.clear();
    }

    UniqueFd m_master;
    UniqueFd m_wake;  // eventfd: input was queued
    int m_pid;
    UniqueFd m_handle;  // pidfd of the child
    std::optional<Holder> m_holder;
    bool m_waited = false;
    std::optional<int> m_exit_code;

    std::atomic<std::int64_t> m_held_until{0};  // steady-clock ticks; 0 while output is taken

    std::mutex m_input_lock;
    InputQueue m_input{pty_input_limit};
    bool m_input_closed = false;
};

}  // namespace

core::Result<std::unique_ptr<Pty>> Pty::spawn(const PtySpawn& spawn, Job* job) {
    auto start_failure = [&](int code) {
        return core::fail(fmt::format("could not start `{}` in `{}`: {}", spawn.program, spawn.cwd, os_error_text(code)));
    };
    auto terminal_failure = [](int code) {
        return core::fail(fmt::format("could not open a pseudo-terminal: {}", os_error_text(code)));
    };
    auto* held_job = static_cast<HeldJob*>(job);

    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return terminal_failure(errno);
    // Input is queued and written only as the terminal takes it: a program that does not read
    // must never hold up whoever types.
    if (::fcntl(master.get(), F_SETFL, O_NONBLOCK) < 0)
        return terminal_failure(errno);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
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
    if (plan.candidates.empty())
        return start_failure(ENOENT);
    plan.slave = slave.get();
    plan.error_write = error_write.get();
    UniqueFd link;
    UniqueFd holder_link;
    if (held_job) {
        int link_ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link_ends) < 0)
            return start_failure(errno);
        link.reset(link_ends[0]);
        holder_link.reset(link_ends[1]);
        if (!move_above_standard_streams(holder_link))
            return start_failure(errno);
        plan.link = holder_link.get();
        holder_plan_build(plan, held_job->holder_path());
    }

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
    UniqueFd handle(pidfd_open(pid));
    slave.reset();
    error_write.reset();
    holder_link.reset();

    auto reap = [&] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard guard(waited_children_mutex());
        waited_children_remove(pid);
    };

    ChildFailure child_failure{};
    ssize_t got;
    do {
        got = ::read(error_read.get(), &child_failure, sizeof child_failure);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
        if (got < 0)
            ::kill(pid, SIGKILL);  // whether it got to run is unknown: it must not stay
        reap();
        if (got == sizeof child_failure && child_failure.stage == ChildStage::Holder)
            return core::fail(fmt::format("could not start the job holder `{}`: {}", plan.holder_path,
                                          os_error_text(child_failure.code)));
        return start_failure(got == sizeof child_failure ? child_failure.code : got < 0 ? errno : EIO);
    }
    if (!held_job)
        return std::unique_ptr<Pty>(
            std::make_unique<LinuxPty>(std::move(master), std::move(wake), pid, std::move(handle), std::nullopt));

    // The holder answers once the program runs or could not be started.
    HolderReport report{};
    if (!report_read(link.get(), report) || report.kind != HolderReportKind::Started) {
        int failure = report.kind == HolderReportKind::Failed ? report.value : EIO;
        ::kill(pid, SIGKILL);
        reap();
        return start_failure(failure);
    }
    const int program_pid = report.value;
    UniqueFd program_handle(pidfd_open(program_pid));
    // Until the holder reaps it the pid is the program's; a later owner of the pid is no child of the holder.
    if (auto entry = process_read(program_pid); !entry || entry->ppid != pid)
        program_handle.reset();
    UniqueFd job_link(::fcntl(link.get(), F_DUPFD_CLOEXEC, 3));
    UniqueFd job_handle(handle ? ::fcntl(handle.get(), F_DUPFD_CLOEXEC, 3) : -1);
    UniqueFd pty_handle(program_handle ? ::fcntl(program_handle.get(), F_DUPFD_CLOEXEC, 3) : -1);
    held_job->held_add(HeldProgram{pid, std::move(job_handle), program_pid, std::move(program_handle), std::move(job_link)});
    return std::unique_ptr<Pty>(std::make_unique<LinuxPty>(std::move(master), std::move(wake), program_pid,
                                                           std::move(pty_handle),
                                                           Holder{pid, std::move(handle), std::move(link)}));
}

}  // namespace corvanta::platform
