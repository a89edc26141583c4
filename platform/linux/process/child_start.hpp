// Starting a child of this process, directly or under a job's holder: the plan built before fork,
// the fork with its error pipe, the holder's start report, and the wait for the program's end.
// Shared by the terminal and the piped spawns, which differ only in what the child's standard
// streams are.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/process/held_job.hpp"

namespace corvanta::platform {

struct ChildProgram {
    std::string program;  // a path, or a name looked up in the absolute folders of PATH of `env`
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // the child's whole environment
    std::string cwd;                                       // empty keeps this process's own
};

// What becomes the child's standard input, output and error. A terminal's side is all three and,
// without a holder, the child's controlling terminal.
struct ChildStreams {
    std::array<int, 3> fds{-1, -1, -1};
    bool terminal = false;
};

// The holder of a held child: the program's start and end are reported on its link.
struct Holder {
    int pid = -1;
    UniqueFd handle;  // pidfd
    UniqueFd link;
};

struct StartedChild {
    int pid = -1;       // the program's pid
    UniqueFd handle;    // its pidfd; empty when it had already gone
    std::optional<Holder> holder;
};

// The child leads a session of its own (a held child's holder does). Fails with `start_failure`
// of the errno when the program could not run, or with the holder's own text when the holder
// could not. The stream descriptors are the caller's: it closes them after the call.
core::Result<StartedChild> child_start(const ChildProgram& program, const ChildStreams& streams, HeldJob* job,
                                       const std::function<core::Error(int)>& start_failure);

// Moves a descriptor the child still needs above the slots it fills (0 to 3).
bool move_above_standard_streams(UniqueFd& fd);

int exit_code_of(int status);

// The end of a started child, waited for once, by one thread: its exit code, 128 + the signal
// number, or nothing when waiting failed. A held program's end comes from its holder, which stays
// for what the program left running; a link that ends first means the holder itself was ended,
// and its own status is the answer.
class ChildExit {
public:
    ChildExit(int pid, std::optional<Holder> holder) : m_pid(pid), m_holder(std::move(holder)) {}
    ~ChildExit();
    ChildExit(const ChildExit&) = delete;
    ChildExit& operator=(const ChildExit&) = delete;

    std::optional<int> wait();

private:
    int waited_pid() const { return m_holder ? m_holder->pid : m_pid; }

    int m_pid;
    std::optional<Holder> m_holder;
    bool m_waited = false;
    std::optional<int> m_exit_code;
};

}  // namespace corvanta::platform
