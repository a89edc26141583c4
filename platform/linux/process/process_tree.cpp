// Trees of processes on Linux: /proc read one process at a time, pidfds for every signal, and the
// freeze that makes the list of a tree whole before the kill.
#include "platform/linux/process/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace corvanta::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A process in uninterruptible sleep takes the stop late; past this the kill goes out anyway.
constexpr auto k_stop_budget = 500ms;
constexpr auto k_poll_pause = 1ms;

}  // namespace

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

namespace {

// Every process held (its parent link may be gone by now), the roots' session, and everything
// below them: a process that left the session with setsid still has its parent.
std::unordered_set<int> tree_members(const ProcessTable& table, const TreeRoots& roots, const HeldProcesses& held) {
    std::unordered_map<int, std::vector<int>> children;
    std::vector<int> pending;
    for (const auto& [pid, entry] : table) {
        children[entry.ppid].push_back(pid);
        if ((roots.session > 0 && entry.session == roots.session) || held.contains(pid))
            pending.push_back(pid);
    }
    for (int pid : roots.pids)
        pending.push_back(pid);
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

}  // namespace

// The C library's header for these lacks C linkage under C++, so the calls go straight to the kernel.
int pidfd_open(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

int pidfd_send_signal(int handle, int signal_number) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal_number, nullptr, 0U));
}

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

// Stopped processes cannot fork, exit or be re-parented: once every process held has stopped, a
// scan made after that holds their whole tree, and when it finds nothing new the tree is whole.
void tree_kill(const TreeRoots& roots, HeldProcesses& held) {
    const int self = ::getpid();
    // A process held from before that has ended and been reaped no longer owns its pid.
    std::erase_if(held, [](const auto& item) {
        return item.second && pidfd_send_signal(item.second.get(), 0) < 0 && errno == ESRCH;
    });
    for (const auto& [pid, handle] : held)
        signal_send(pid, handle, SIGSTOP);
    const auto deadline = Clock::now() + k_stop_budget;
    for (;;) {
        const bool settled = all_stopped(held);
        const ProcessTable table = process_table();
        const auto members = tree_members(table, roots, held);
        bool fresh = false;
        for (int pid : members) {
            if (pid == self || pid == 1 || held.contains(pid))
                continue;
            UniqueFd handle(pidfd_open(pid));
            if (!handle && errno == ESRCH)
                continue;
            // The pid may have changed hands since the scan: ask again about the process the
            // descriptor now holds.
            auto entry = process_read(pid);
            bool rooted = std::find(roots.pids.begin(), roots.pids.end(), pid) != roots.pids.end();
            if (!entry || (!rooted && !(roots.session > 0 && entry->session == roots.session) &&
                           !members.contains(entry->ppid)))
                continue;
            signal_send(pid, handle, SIGSTOP);
            held.emplace(pid, std::move(handle));
            fresh = true;
        }
        if ((settled && !fresh) || Clock::now() >= deadline)
            break;
        if (!fresh)
            std::this_thread::sleep_for(k_poll_pause);
    }
    for (const auto& [pid, handle] : held)
        signal_send(pid, handle, SIGKILL);
}

}  // namespace corvanta::platform
