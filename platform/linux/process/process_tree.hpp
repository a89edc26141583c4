// A process and everything below it, read from /proc and ended together: frozen with SIGSTOP until
// the tree stops changing, then killed. Shared by the dashboard's jobs and the holder program.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

struct ProcessEntry {
    int pid;
    int ppid;
    int session;
    char state;
};

// The processes of a tree being ended, each held by a pidfd so that a signal never reaches a
// process that took over a pid; an empty descriptor means it is signalled by pid.
using HeldProcesses = std::unordered_map<int, UniqueFd>;

int pidfd_open(int pid);
int pidfd_send_signal(int handle, int signal_number);

std::optional<ProcessEntry> process_read(int pid);

using ProcessTable = std::unordered_map<int, ProcessEntry>;
ProcessTable process_table();

struct TreeRoots {
    std::vector<int> pids;  // already held in `held` with their pidfds, or taken by pid
    int session = 0;        // every process of this session belongs too; 0 for none
};

// Stops every process of the tree (the caller itself and pid 1 never), holding each one, and then
// kills them all. Answers what it held, for the caller to reap what is its own.
void tree_kill(const TreeRoots& roots, HeldProcesses& held);

}  // namespace corvanta::platform
