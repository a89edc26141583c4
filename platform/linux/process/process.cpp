// Children with piped output on Linux: posix_spawn (no copy of this large process is made), a pidfd
// for every child so that a kill can never reach a process that took over its pid, and one poll()
// over the pipes, the pidfds and a wake-up eventfd.
#include "platform/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/process/waited_children.hpp"
#include "platform/process/job.hpp"
#include "platform/process/shells.hpp"
#include "platform/linux/process/spawn_argv.hpp"

extern char** environ;

namespace corvanta::platform {

namespace {

using namespace std::chrono_literals;
using Clock = ProcessDriver::Clock;

// A killed child is normally gone within microseconds; one stuck in the kernel (a dead network
// mount) is left to a thread of its own rather than holding up the caller.
constexpr auto k_reap_grace = 1000ms;
constexpr std::size_t k_read_chunk = 64 * 1024;

int pidfd_open(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

int pidfd_send_signal(int handle, int signal_number) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal_number, nullptr, 0U));
}

// Pipe ends go above the standard streams: the spawn moves the write ends onto 1 and 2.
core::Result<std::pair<UniqueFd, UniqueFd>> pipe_make() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0)
        return os_error();
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    for (UniqueFd* end : {&read_end, &write_end}) {
        if (end->get() > 2)
            continue;
        int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            return os_error();
        end->reset(moved);
    }
    if (::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) < 0)
        return os_error();
    return std::pair{std::move(read_end), std::move(write_end)};
}

int exit_code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

void waited_forget(int pid) {
    std::lock_guard guard(waited_children_mutex());
    waited_children_remove(pid);
}

struct Child {
    int pid = -1;
    UniqueFd handle;  // pidfd
    UniqueFd out;
    UniqueFd err;
    std::string out_bytes;
    std::string err_bytes;
    bool exited = false;  // the pidfd reported the end; reaped only once the streams are done
    Clock::time_point deadline;
    std::optional<std::string> failure;

    bool streams_done() const { return !out && !err; }
};

// Reaps a child that has ended; blocks only as long as the kernel takes to finish an exit.
int reap(Child& child) {
    siginfo_t info{};
    int code = -1;
    for (;;) {
        if (::waitid(P_PIDFD, static_cast<id_t>(child.handle.get()), &info, WEXITED) == 0) {
            code = exit_code_of(info);
            break;
        }
        if (errno != EINTR)
            break;
    }
    waited_forget(child.pid);
    return code;
}

// SIGKILL to the child and, while its unreaped pid still names its process group, to the whole
// group: a wrapper's own children (a shell's sleep, an ssh) hold the pipes and must end too.
void kill_and_reap(Child& child) {
    pidfd_send_signal(child.handle.get(), SIGKILL);
    ::killpg(child.pid, SIGKILL);
    child.out.reset();
    child.err.reset();
    pollfd gone{child.handle.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&gone, 1, static_cast<int>(k_reap_grace.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        reap(child);
        // Members of its group that it had started come back to this process (the dashboard is a
        // subreaper) once they end; they are outside our session, so the orphan reaping takes them.
        job_orphans_reap();
        return;
    }
    try {
        std::thread([pid = child.pid, handle = std::move(child.handle)]() mutable {
            Child stuck;
            stuck.pid = pid;
            stuck.handle = std::move(handle);
            reap(stuck);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: the zombie stays until this process ends; nothing else is lost.
    }
}

// Everything the pipe holds now; at its end (or on a failure) the pipe is closed.
void drain(UniqueFd& pipe, std::string& bytes, std::optional<std::string>& failure) {
    char buffer[k_read_chunk];
    for (;;) {
        ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got < 0 && !failure)
            failure = os_error_text(errno);
        pipe.reset();
        return;
    }
}

int poll_timeout(Clock::time_point now, Clock::time_point earliest) {
    if (earliest <= now)
        return 0;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
    return static_cast<int>(std::min<long long>(wait, INT_MAX));
}

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}  // namespace

struct ProcessDriver::Impl {
    UniqueFd wake_fd;
    std::map<Key, Child> children;
    Key next_key = 1;
};

ProcessDriver::ProcessDriver() : m_impl(std::make_unique<Impl>()) {
    m_impl->wake_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

ProcessDriver::~ProcessDriver() {
    for (auto& [key, child] : m_impl->children)
        kill_and_reap(child);
}

std::size_t ProcessDriver::running() const { return m_impl->children.size(); }

void ProcessDriver::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the waiter, so a failed write loses nothing.
    [[maybe_unused]] ssize_t written = ::write(m_impl->wake_fd.get(), &one, sizeof one);
}

core::Result<ProcessDriver::Key> ProcessDriver::start(const ProcessSpawn& spawn, std::chrono::nanoseconds limit) {
    auto out_pipe = CORVANTA_TRY(pipe_make());
    auto err_pipe = CORVANTA_TRY(pipe_make());

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, out_pipe.second.get(), 1);
    ::posix_spawn_file_actions_adddup2(&setup.actions, err_pipe.second.get(), 2);
    if (spawn.cwd)
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, spawn.cwd->c_str());
    // Libraries of the dashboard open descriptors without close-on-exec; none belongs to a child.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // Ignored signals (SIGPIPE among them) would otherwise stay ignored across exec.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    // Found here, in the absolute folders of PATH: posix_spawnp would also search empty and
    // relative entries, from inside the working folder.
    std::string program = spawn.program;
    if (program.find('/') == std::string::npos) {
        auto found = executable_find(program);
        if (!found)
            return os_error(ENOENT);
        program = std::move(*found);
    }

    SpawnArgv argv = spawn_argv(spawn);

    pid_t pid = -1;
    {
        // Known as waited for before it can end, so no reaper of orphans takes its status.
        std::lock_guard guard(waited_children_mutex());
        int failure = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.argv.data(), environ);
        if (failure != 0)
            return os_error(failure);
        waited_children_add(pid);
    }
    const auto started = Clock::now();
    out_pipe.second.reset();
    err_pipe.second.reset();

    Child child;
    child.pid = pid;
    // Still our unreaped child, so the pid cannot have changed hands yet.
    child.handle.reset(pidfd_open(pid));
    if (!child.handle) {
        int failure = errno;
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        waited_forget(pid);
        return os_error(failure);
    }
    child.out = std::move(out_pipe.first);
    child.err = std::move(err_pipe.first);
    child.deadline = started + std::chrono::duration_cast<Clock::duration>(limit);
    const Key key = m_impl->next_key++;
    m_impl->children.emplace(key, std::move(child));
    return key;
}

std::vector<std::pair<ProcessDriver::Key, core::Result<ProcessEnd>>> ProcessDriver::wait() {
    std::vector<std::pair<Key, core::Result<ProcessEnd>>> ended;
    auto& children = m_impl->children;
    std::vector<pollfd> watched;
    // For each entry of `watched` after the first: its child and which of its descriptors it is.
    std::vector<std::pair<Child*, int>> owners;

    for (;;) {
        watched.clear();
        owners.clear();
        watched.push_back({m_impl->wake_fd.get(), POLLIN, 0});
        auto earliest = Clock::time_point::max();
        for (auto& [key, child] : children) {
            const std::pair<const UniqueFd*, int> slots[] = {{&child.out, 0}, {&child.err, 1}, {&child.handle, 2}};
            for (const auto& [fd, which] : slots) {
                if (!*fd || (which == 2 && child.exited))
                    continue;
                watched.push_back({fd->get(), POLLIN, 0});
                owners.emplace_back(&child, which);
            }
            earliest = std::min(earliest, child.deadline);
        }

        if (children.empty() && !m_impl->wake_fd) {
            // Without an eventfd nothing could wake an empty wait; the caller looks again soon.
            std::this_thread::sleep_for(10ms);
            return ended;
        }
        int ready = ::poll(watched.data(), watched.size(),
                           children.empty() ? -1 : poll_timeout(Clock::now(), earliest));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            const std::string reason = os_error_text(errno);
            for (auto& [key, child] : children) {
                kill_and_reap(child);
                ended.emplace_back(key, core::fail(reason));
            }
            children.clear();
            return ended;
        }

        bool woken = false;
        if (watched[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t got = ::read(m_impl->wake_fd.get(), &count, sizeof count);
            woken = true;
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            auto [child, which] = owners[i - 1];
            if (which == 2)
                child->exited = true;
            else if (which == 0)
                drain(child->out, child->out_bytes, child->failure);
            else
                drain(child->err, child->err_bytes, child->failure);
        }

        const auto now = Clock::now();
        for (auto at = children.begin(); at != children.end();) {
            Child& child = at->second;
            if (child.failure) {
                kill_and_reap(child);
                ended.emplace_back(at->first, core::fail(*child.failure));
            } else if (child.exited && child.streams_done()) {
                ProcessEnd end;
                end.exit_code = reap(child);
                end.out = std::move(child.out_bytes);
                end.err = std::move(child.err_bytes);
                ended.emplace_back(at->first, std::move(end));
            } else if (now >= child.deadline) {
                kill_and_reap(child);
                ProcessEnd end;
                end.timed_out = true;
                ended.emplace_back(at->first, std::move(end));
            } else {
                ++at;
                continue;
            }
            at = children.erase(at);
        }
        if (woken || !ended.empty())
            return ended;
    }
}

core::Result<ProcessEnd> process_run(const ProcessSpawn& spawn, std::chrono::nanoseconds limit) {
    ProcessDriver driver;
    auto key = CORVANTA_TRY(driver.start(spawn, limit));
    for (;;) {
        for (auto& [ended, end] : driver.wait())
            if (ended == key)
                return std::move(end);
    }
}

}  // namespace corvanta::platform
