// Children on three pipes: every end made close-on-exec by pipe2, so no other child inherits one;
// the child's ends are moved onto its standard streams by child_start.
#include "platform/process/piped.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/base/error_text.hpp"
#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/process/child_start.hpp"
#include "platform/linux/process/process_tree.hpp"

namespace corvanta::platform {

namespace {

struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};

// On false, errno is still the one set by pipe2, and callers report it.
bool pipe_make(PipeEnds& ends) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0)
        return false;
    ends.read.reset(fds[0]);
    ends.write.reset(fds[1]);
    return true;
}

class LinuxPipedChild final : public PipedChild {
public:
    LinuxPipedChild(StartedChild child, UniqueFd input, UniqueFd output, UniqueFd errors)
        : m_pid(child.pid), m_handle(std::move(child.handle)), m_exit(child.pid, std::move(child.holder)),
          m_input(std::move(input)), m_output(std::move(output)), m_errors(std::move(errors)) {}

    int pid() const override { return m_pid; }
    // The caller owns the descriptor from here on and must close it for the program to see the end
    // of its input. It is non-blocking, so a write to a full pipe fails with EAGAIN.
    int input_take() override { return m_input.release(); }
    std::unique_ptr<PipeReader> output_take() override { return reader_take(m_output); }
    std::unique_ptr<PipeReader> errors_take() override { return reader_take(m_errors); }
    std::optional<int> wait() override { return m_exit.wait(); }

    // Signals the program alone, not the processes it started. The pidfd keeps the signal from
    // reaching a stranger that was given the same pid later.
    void kill() override {
        if (m_handle)
            pidfd_send_signal(m_handle.get(), SIGKILL);
    }

private:
    // Null when there is nothing to read: the errors were discarded at the spawn, or the stream
    // was taken before.
    static std::unique_ptr<PipeReader> reader_take(UniqueFd& fd) {
        return fd ? std::make_unique<PipeReader>(fd.release()) : nullptr;
    }

    int m_pid;
    UniqueFd m_handle;  // pidfd of the program
    ChildExit m_exit;
    UniqueFd m_input;
    UniqueFd m_output;
    UniqueFd m_errors;
};

}  // namespace

PipeReader::~PipeReader() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the caller.
int PipeReader::release() { return std::exchange(m_fd, -1); }

// Blocks until some bytes arrive and may fill only part of the buffer. For a non-empty buffer, 0
// means that every write end has been closed.
core::Result<std::size_t> PipeReader::read(std::span<char> buffer) {
    for (;;) {
        ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return os_error();
    }
}

core::Result<std::unique_ptr<PipedChild>> PipedChild::spawn(const PipedSpawn& spawn, Job* job) {
    // Also handed to child_start, so failures there can carry the same wording.
    auto start_failure = [&](int code) {
        return core::fail(fmt::format("could not start {} ({})", spawn.program, os_error_text(code)));
    };
    PipeEnds input;
    PipeEnds output;
    PipeEnds errors;
    if (!pipe_make(input) || !pipe_make(output))
        return start_failure(errno);
    if (spawn.errors_discarded) {
        // Only the write end is set; the empty read end is what makes errors_take return null.
        errors.write.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!errors.write)
            return start_failure(errno);
    } else if (!pipe_make(errors)) {
        return start_failure(errno);
    }
    // If this process runs with a standard stream closed, pipe2 may hand out 0, 1 or 2. With
    // output.write at 0, putting the input onto 0 would overwrite it before it was moved to 1.
    if (!move_above_standard_streams(input.read) || !move_above_standard_streams(output.write) ||
        !move_above_standard_streams(errors.write))
        return start_failure(errno);
    // A program that stops reading must never hold up whoever writes to it.
    if (::fcntl(input.write.get(), F_SETFL, O_NONBLOCK) < 0)
        return start_failure(errno);

    ChildProgram program{spawn.program, spawn.args, spawn.env, spawn.cwd};
    ChildStreams streams{{input.read.get(), output.write.get(), errors.write.get()}, false};
    // The cast relies on the job being a HeldJob, as those from Job::create are here; a null job
    // stays null.
    auto started = child_start(program, streams, static_cast<HeldJob*>(job), start_failure);
    if (!started)
        return core::fail(started.error());
    // Only our ends move into the child object. The program's ends close here on return; a write
    // end kept open would stop the readers from ever seeing the end.
    return std::unique_ptr<PipedChild>(std::make_unique<LinuxPipedChild>(
        std::move(*started), std::move(input.write), std::move(output.read), std::move(errors.read)));
}

}  // namespace corvanta::platform
