// A child program talked to over three pipes (its standard input, output and error), for programs
// that speak lines rather than a terminal: started with an argv, a working folder and a whole
// environment, directly or in a job.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "platform/process/job.hpp"

namespace corvanta::platform {

struct PipedSpawn {
    std::string program;  // a path, or a name looked up in the absolute folders of PATH of `env`
    std::vector<std::string> args;                         // after the program's own name
    std::vector<std::pair<std::string, std::string>> env;  // the child's whole environment
    std::string cwd;                                       // an existing folder
    // Standard error goes to the null device, and errors_take() hands over nothing.
    bool errors_discarded = false;
};

// The read end of one of the child's output pipes, read by one thread; closed with the object.
class PipeReader {
public:
    explicit PipeReader(int fd) : m_fd(fd) {}
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Blocks until bytes come; 0 is the end of the stream. The error is the system's sentence.
    core::Result<std::size_t> read(std::span<char> buffer);

    // Hands the descriptor over, for a reader that waits on it asynchronously; -1 when taken.
    int release();

private:
    int m_fd;
};

class PipedChild {
public:
    // In a job the child runs under the job's holder, which keeps none of the pipes. Fails with
    // "could not start {program} ({reason})" when the program cannot run.
    static core::Result<std::unique_ptr<PipedChild>> spawn(const PipedSpawn& spawn, Job* job = nullptr);
    virtual ~PipedChild() = default;

    virtual int pid() const = 0;

    // The write end of the child's standard input, non-blocking and close-on-exec, handed over
    // once (then -1): the caller owns and closes it.
    virtual int input_take() = 0;
    // The read ends of its standard output and error, handed over once (then null).
    virtual std::unique_ptr<PipeReader> output_take() = 0;
    virtual std::unique_ptr<PipeReader> errors_take() = 0;

    // Blocks until the program ends: its exit code, 128 + the signal number for a signal, or
    // nothing when waiting failed. Called by one thread only.
    virtual std::optional<int> wait() = 0;
    // Kills the program itself; what it started is the job's to end.
    virtual void kill() = 0;
};

}  // namespace corvanta::platform
