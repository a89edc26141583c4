// A child program on a pseudo-terminal: start it, read its output, queue its input, resize it,
// wait for its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "platform/process/job.hpp"

namespace corvanta::platform {

// Input waiting for a program that does not read it is held up to this many bytes per terminal.
inline constexpr std::size_t pty_input_limit = 1024 * 1024;

struct PtySpawn {
    // A path, or a name looked up in the absolute folders (search_path_folders) of PATH of `env`.
    std::string program;
    std::vector<std::string> args;                         // after the program's own name
    std::vector<std::pair<std::string, std::string>> env;  // the child's whole environment
    std::string cwd;                                       // an existing folder
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

enum class PtyInput {
    Queued,  // accepted; written as the terminal takes it
    Full,    // refused whole: it would not fit beside what is already waiting
    Closed,  // the terminal has ended; nothing more is written
};

class Pty {
public:
    // The child leads a session of its own on the terminal; in a job it is the child of the job's
    // holder. Fails with the reason the program could not run, before anything is registered.
    static core::Result<std::unique_ptr<Pty>> spawn(const PtySpawn& spawn, Job* job = nullptr);
    virtual ~Pty() = default;

    virtual int pid() const = 0;
    // Blocks until output comes; 0 is the end of output (the terminal hung up once the child and
    // its jobs ended). Queued input is written from here while the terminal takes it, so input
    // goes out only while some thread reads; at the end of output what still waits is dropped.
    virtual core::Result<std::size_t> read(std::span<char> buffer) = 0;
    // Any thread, never blocks: read() takes no output until release() or until `longest` has
    // passed, so the child blocks once the terminal's buffer is full, while queued input is still
    // written. Output after the terminal hung up is read regardless: nothing can follow it.
    virtual void hold(std::chrono::milliseconds longest) = 0;
    virtual void release() = 0;
    // Never blocks: queues the bytes behind what is waiting, keeping their order.
    [[nodiscard]] virtual PtyInput write(std::string_view bytes) = 0;
    // Ctrl-C ahead of all waiting input: the interrupt signal to the foreground programs when the
    // terminal would turn Ctrl-C into one, else the byte itself at the head of the queue.
    [[nodiscard]] virtual PtyInput interrupt() = 0;
    virtual core::Result<void> resize(std::uint16_t cols, std::uint16_t rows) = 0;
    // Blocks until the child ends: its exit code, 128 + the signal number for a signal, or nothing
    // when waiting failed. Called by one thread only.
    virtual std::optional<int> wait() = 0;
    // Kills the child itself; what it started is the job's to end.
    virtual void kill() = 0;
};

}  // namespace corvanta::platform
