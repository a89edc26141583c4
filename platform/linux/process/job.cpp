// Jobs on Linux: the session that the job's leader leads and every descendant found through /proc,
// frozen together and then killed; and the reaping of the orphans this process adopts.
#include "platform/process/job.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/process/waited_children.hpp"

namespace corvanta::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A process in uninterruptible sleep takes the stop late; past this the kill goes out anyway.
constexpr auto k_stop_budget = 500ms;
constexpr auto k_reap_budget = 1000ms;
constexpr auto k_poll_pause = 1ms;

struct ProcessEntry {
    int pid;
    int ppid;
    int session;
    char state;
};

using ProcessTable = std::unordered_map<int, ProcessEntry>;

// The C library's header for these lacks C linkage under C++, so the calls go straight to the kernel.
int pidfd_open(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

int pidfd_send_signal(int handle, int signal_number) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal_number, nullptr, 0U));
}
// The processes of a job being ended, each held by a pidfd so that a signal can never reach a
// process that took over a pid; an empty descriptor means it is signalled by pid.
using HeldProcesses = std::unordered_map<int, UniqueFd>;

std::optional<ProcessEntry> process_read(int pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    char text[512];
    ssize_t got = ::read(file.get(), text, sizeof text - 1);
    if (got <= 0)
        return std::nullopt;
    text[got] = '\0';
    // The command name in parentheses may itself hold spaces and parentheses.
    const char* name_end = static_cast<const char*>(::memrchr(text, ')', static_cast<std::size_t>(got)));
    if (name_end == nullptr)
        return std::nullopt;
    ProcessEntry entry{pid, 0, 0, '?'};
    int group = 0;
    if (std::sscanf(name_end + 1, " %c %d %d %d", &entry.state, &entry.ppid, &group, &entry.session) != 4)
        return std::nullopt;
    return entry;
}

ProcessTable process_table() {
    ProcessTable table;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr)
        return table;
    while (dirent* item = ::readdir(folder)) {
        char* end = nullptr;
        long pid = std::strtol(item->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        if (auto entry = process_read(static_cast<int>(pid)))
            table.emplace(entry->pid, *entry);
    }
    ::closedir(folder);
    return table;
}

// The leader's session, every process already held (its parent link may be gone by now), and
// everything below them: a process that left the session with setsid still has its parent.
std::unordered_set<int> job_members(const ProcessTable& table, int leader, const HeldProcesses& held) {
    std::unordered_map<int, std::vector<int>> children;
    std::vector<int> pending;
    for (const auto& [pid, entry] : table) {
        children[entry.ppid].push_back(pid);
        if (entry.session == leader || held.contains(pid))
            pending.push_back(pid);
    }
    std::unordered_set<int> members(pending.begin(), pending.end());
    while (!pending.empty()) {
        int pid = pending.back();
        pending.pop_back();
        auto found = children.find(pid);
        if (found == children.end())
            continue;
        for (int child : found->second)
            if (members.insert(child).second)
                pending.push_back(child);
    }
    members.erase(::getpid());
    members.erase(1);
    return members;
}

void signal_send(int pid, const UniqueFd& handle, int signal_number) {
    if (handle)
        pidfd_send_signal(handle.get(), signal_number);
    else
        ::kill(pid, signal_number);
}

// Read now, one by one: states taken from a scan would be later than the scan's list of pids,
// and a parent seen stopped there may have forked a child that the list does not hold.
bool all_stopped(const HeldProcesses& held) {
    for (const auto& [pid, handle] : held) {
        auto entry = process_read(pid);
        if (!entry)
            continue;
        if (entry->state != 'T' && entry->state != 't' && entry->state != 'Z' && entry->state != 'X')
            return false;
    }
    return true;
}

// Stopped processes cannot fork, exit or be re-parented: once every process held has stopped, a
// scan made after that holds their whole tree, and when it finds nothing new the tree is whole.
void job_freeze(int leader, HeldProcesses& held) {
    const auto deadline = Clock::now() + k_stop_budget;
    for (;;) {
        const bool settled = all_stopped(held);
        const ProcessTable table = process_table();
        const auto members = job_members(table, leader, held);
        bool fresh = false;
        for (int pid : members) {
            if (held.contains(pid))
                continue;
            UniqueFd handle(pidfd_open(pid));
            if (!handle && errno == ESRCH)
                continue;
            // The pid may have changed hands since the scan: ask again about the process the
            // descriptor now holds.
            auto entry = process_read(pid);
            if (!entry || (entry->session != leader && !members.contains(entry->ppid)))
                continue;
            signal_send(pid, handle, SIGSTOP);
            held.emplace(pid, std::move(handle));
            fresh = true;
        }
        if (settled && !fresh)
            return;
        if (Clock::now() >= deadline)
            return;
        if (!fresh)
            std::this_thread::sleep_for(k_poll_pause);
    }
}

// With the subreaper on, the killed processes come back to this process as zombies once their
// killed parents have gone; the leader is left to the one who waits for it.
void job_reap(int leader, HeldProcesses& held) {
    const int self = ::getpid();
    std::vector<int> pending;
    {
        std::lock_guard guard(waited_children_mutex());
        for (const auto& [pid, handle] : held)
            if (pid != leader && handle && !waited_children_has(pid))
                pending.push_back(pid);
    }
    const auto deadline = Clock::now() + k_reap_budget;
    while (!pending.empty()) {
        std::erase_if(pending, [&](int pid) {
            siginfo_t info{};
            if (::waitid(P_PIDFD, static_cast<id_t>(held[pid].get()), &info, WEXITED | WNOHANG) == 0)
                return info.si_pid != 0;
            if (errno == EINTR)
                return false;
            // Not a child of ours yet while its parent of the job is still dying (or it has just
            // come to us); a parent outside the job (init, without the subreaper) reaps it itself.
            auto entry = process_read(pid);
            return !entry || (entry->ppid != self && !held.contains(entry->ppid));
        });
        if (pending.empty() || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(k_poll_pause);
    }
}

void job_kill(int leader) {
    HeldProcesses held;
    job_freeze(leader, held);
    for (const auto& [pid, handle] : held)
        signal_send(pid, handle, SIGKILL);
    job_reap(leader, held);
}

bool adopted_zombie(const ProcessEntry& entry, int self, int own_session) {
    return entry.ppid == self && entry.state == 'Z' && entry.session != own_session;
}

class LinuxJob final : public Job {
public:
    explicit LinuxJob(int leader) : m_leader(leader) {
        std::lock_guard guard(waited_children_mutex());
        waited_children_add(m_leader);
    }

    ~LinuxJob() override {
        job_kill(m_leader);
        std::lock_guard guard(waited_children_mutex());
        waited_children_remove(m_leader);
    }

    void terminate() override {
        // Set first: the leader's waiter may wake as soon as the kill lands.
        m_terminated = true;
        job_kill(m_leader);
    }

    bool terminated() const override { return m_terminated; }

private:
    int m_leader;
    std::atomic<bool> m_terminated{false};
};

}  // namespace

void job_subreaper_enable() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void job_orphans_reap() {
    const int self = ::getpid();
    const int own_session = ::getsid(0);
    std::vector<int> candidates;
    for (const auto& [pid, entry] : process_table())
        if (adopted_zombie(entry, self, own_session))
            candidates.push_back(pid);
    if (candidates.empty())
        return;
    std::lock_guard guard(waited_children_mutex());
    for (int pid : candidates) {
        if (waited_children_has(pid))
            continue;
        UniqueFd handle(pidfd_open(pid));
        if (!handle)
            continue;
        auto entry = process_read(pid);
        if (!entry || !adopted_zombie(*entry, self, own_session))
            continue;
        siginfo_t info{};
        ::waitid(P_PIDFD, static_cast<id_t>(handle.get()), &info, WEXITED | WNOHANG);
    }
}

std::unique_ptr<Job> Job::create(int leader_pid) {
    if (leader_pid <= 1)
        return nullptr;
    // Without a session of its own, the session's members would not be the leader's.
    if (auto entry = process_read(leader_pid); entry && entry->session != leader_pid)
        return nullptr;
    return std::make_unique<LinuxJob>(leader_pid);
}

}  // namespace corvanta::platform
