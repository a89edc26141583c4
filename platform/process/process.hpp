// Short-lived child programs whose output is read whole: started with an argv, read to the end of
// both output streams and awaited against a deadline, killed when the deadline passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

struct ProcessSpawn {
    std::string program;             // a path, or a bare name found by executable_find
    std::vector<std::string> args;   // after the program's own name
    std::optional<std::string> cwd;  // the working folder; none keeps this process's own
};

struct ProcessEnd {
    // The deadline came before the child had ended and both streams were read: the child and its
    // process group were killed and the child reaped; nothing that it printed is kept.
    bool timed_out = false;
    int exit_code = -1;  // the exit status, or 128 + the signal number
    std::string out;     // bytes as printed
    std::string err;
};

// Drives any number of children from the one thread that calls wait(). The environment is this
// process's own; standard input is the null device; no other descriptor of this process reaches
// the child. Each child leads a session of its own, so it can never read or prompt on a terminal.
class ProcessDriver {
public:
    using Clock = std::chrono::steady_clock;
    using Key = std::uint64_t;

    ProcessDriver();
    ~ProcessDriver();  // kills and reaps every child that is still running
    ProcessDriver(const ProcessDriver&) = delete;
    ProcessDriver& operator=(const ProcessDriver&) = delete;

    // The child's deadline is the moment it started plus `limit`. Fails with the system's reason
    // when the program cannot be started (not found, not runnable, no such working folder).
    core::Result<Key> start(const ProcessSpawn& spawn, std::chrono::nanoseconds limit);

    std::size_t running() const;

    // Blocks until at least one child has ended (exited with both streams read to their end) or
    // passed its deadline, or until wake() is called. Answers the children that ended, each with
    // its end or the reason that waiting for it or reading it failed.
    std::vector<std::pair<Key, core::Result<ProcessEnd>>> wait();

    // Makes the current or the next wait() return; callable from any thread.
    void wake();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// One child, waited for on the calling thread until `limit` has passed since it started.
core::Result<ProcessEnd> process_run(const ProcessSpawn& spawn, std::chrono::nanoseconds limit);

}  // namespace corvanta::platform
