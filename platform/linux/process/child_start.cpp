// The fork and exec of a child, with the holder in between when it runs in a job.
#include "platform/linux/process/child_start.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "platform/base/error_text.hpp"
#include "platform/linux/process/child_signals.hpp"
#include "platform/linux/process/exec_candidates.hpp"
#include "platform/linux/process/holder.hpp"
#include "platform/linux/process/process_tree.hpp"
#include "platform/linux/process/waited_children.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::platform {

namespace {

// What the C library searches when the environment has no PATH.
constexpr std::string_view k_default_search_path = "/bin:/usr/bin";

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
    ChildStreams streams;
    int error_write = -1;
    // Under a job: the holder runs the program, and the child of this process runs the holder.
    std::string holder_path;
    std::vector<std::string> holder_texts;
    std::vector<char*> holder_argv;
    int link = -1;
};

std::vector<std::string> program_candidates(const ChildProgram& program) {
    if (program.program.empty())
        return {};
    if (program.program.find('/') != std::string::npos)
        return {program.program};
    std::string_view search = k_default_search_path;
    for (const auto& [name, value] : program.env) {
        if (name == "PATH") {
            search = value;
            break;
        }
    }
    std::vector<std::string> candidates;
    for (std::string_view folder : search_path_folders(search))
        candidates.push_back(fmt::format("{}/{}", folder, program.program));
    return candidates;
}

void child_plan_build(ChildPlan& plan, const ChildProgram& program) {
    for (const auto& [name, value] : program.env)
        plan.env_entries.push_back(name + "=" + value);
    for (auto& entry : plan.env_entries)
        plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);

    plan.arg_texts.push_back(program.program);
    plan.arg_texts.insert(plan.arg_texts.end(), program.args.begin(), program.args.end());
    for (auto& text : plan.arg_texts)
        plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);

    plan.script_argv.push_back(const_cast<char*>(k_script_shell));
    plan.script_argv.push_back(nullptr);
    plan.script_argv.insert(plan.script_argv.end(), plan.argv.begin() + 1, plan.argv.end());

    plan.candidates = program_candidates(program);
    plan.cwd = program.cwd.empty() ? nullptr : program.cwd.c_str();
}

void holder_plan_build(ChildPlan& plan, const std::filesystem::path& holder) {
    plan.holder_path = holder.string();
    plan.holder_texts = {plan.holder_path, std::to_string(::getpid()),
                         plan.streams.terminal ? k_holder_mode_terminal : k_holder_mode_plain,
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
    if (plan.streams.terminal && !held && ::ioctl(plan.streams.fds[0], TIOCSCTTY, 0) < 0)
        child_fail(plan, ChildStage::Setup, errno);
    // Every source sits above 3 (move_above_standard_streams), so no dup2 overwrites another.
    for (int stream = 0; stream < 3; ++stream)
        if (::dup2(plan.streams.fds[stream], stream) < 0)
            child_fail(plan, ChildStage::Setup, errno);
    if (held && (::dup2(plan.link, k_holder_link_fd) < 0 || ::fcntl(k_holder_link_fd, F_SETFD, 0) < 0))
        child_fail(plan, ChildStage::Setup, errno);
    if (plan.cwd != nullptr && ::chdir(plan.cwd) < 0)
        child_fail(plan, ChildStage::Setup, errno);
    // Libraries of the dashboard open descriptors without close-on-exec; none belongs to a program.
    ::close_range(held ? k_holder_link_fd + 1 : 3, ~0U, CLOSE_RANGE_CLOEXEC);

    if (held) {
        ::execve(plan.holder_path.c_str(), plan.holder_argv.data(), plan.envp.data());
        child_fail(plan, ChildStage::Holder, errno);
    }
    int failure = exec_candidates(plan.candidates, plan.argv.data(), plan.envp.data(), plan.script_argv.data());
    child_fail(plan, ChildStage::Setup, failure);
}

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

UniqueFd fd_copy(const UniqueFd& fd) { return fd ? UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3)) : UniqueFd(); }

}  // namespace

bool move_above_standard_streams(UniqueFd& fd) {
    if (fd.get() > k_holder_link_fd)
        return true;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, k_holder_link_fd + 1);
    if (moved < 0)
        return false;
    fd.reset(moved);
    return true;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

core::Result<StartedChild> child_start(const ChildProgram& program, const ChildStreams& streams, HeldJob* job,
                                       const std::function<core::Error(int)>& start_failure) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) < 0)
        return start_failure(errno);
    UniqueFd error_read(pipe_ends[0]);
    UniqueFd error_write(pipe_ends[1]);
    if (!move_above_standard_streams(error_write))
        return start_failure(errno);

    ChildPlan plan;
    plan.streams = streams;
    child_plan_build(plan, program);
    if (plan.candidates.empty())
        return start_failure(ENOENT);
    plan.error_write = error_write.get();
    UniqueFd link;
    UniqueFd holder_link;
    if (job) {
        int link_ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link_ends) < 0)
            return start_failure(errno);
        link.reset(link_ends[0]);
        holder_link.reset(link_ends[1]);
        if (!move_above_standard_streams(holder_link))
            return start_failure(errno);
        plan.link = holder_link.get();
        holder_plan_build(plan, job->holder_path());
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
    if (!job)
        return StartedChild{pid, std::move(handle), std::nullopt};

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
    UniqueFd own_handle = fd_copy(program_handle);
    job->held_add(HeldProgram{pid, fd_copy(handle), program_pid, std::move(program_handle), fd_copy(link)});
    return StartedChild{program_pid, std::move(own_handle), Holder{pid, std::move(handle), std::move(link)}};
}

ChildExit::~ChildExit() {
    if (!m_waited) {
        // From now on an adopted-orphan reaper may collect it.
        std::lock_guard guard(waited_children_mutex());
        waited_children_remove(waited_pid());
    }
}

std::optional<int> ChildExit::wait() {
    if (m_waited)
        return m_exit_code;
    if (m_holder) {
        HolderReport report{};
        bool reported = false;
        while (!reported && report_read(m_holder->link.get(), report))
            reported = report.kind == HolderReportKind::Exited;
        if (reported) {
            m_exit_code = report.value;
        } else {
            for (;;) {
                siginfo_t info{};
                if (::waitid(P_PIDFD, static_cast<id_t>(m_holder->handle.get()), &info, WEXITED) == 0) {
                    m_exit_code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
                    break;
                }
                if (errno != EINTR)
                    break;
            }
        }
    } else {
        for (;;) {
            int status = 0;
            pid_t got = ::waitpid(m_pid, &status, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == m_pid && (WIFEXITED(status) || WIFSIGNALED(status)))
                m_exit_code = exit_code_of(status);
            break;
        }
    }
    m_waited = true;
    std::lock_guard guard(waited_children_mutex());
    waited_children_remove(waited_pid());
    return m_exit_code;
}

}  // namespace corvanta::platform
