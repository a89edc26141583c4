// A child program on a pseudo-terminal: start it, read its output, write its input, resize it,
// wait for its end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

struct PtySpawn {
    std::string program;                                   // a path, or a name looked up on PATH of `env`
    std::vector<std::string> args;                         // after the program's own name
    std::vector<std::pair<std::string, std::string>> env;  // the child's whole environment
    std::string cwd;                                       // an existing folder
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

class Pty {
public:
    // The child leads a session of its own on the terminal. Fails with the reason the program could
    // not run (the error pipe carries the child's errno from exec), before anything is registered.
    static core::Result<std::unique_ptr<Pty>> spawn(const PtySpawn& spawn);
    virtual ~Pty() = default;

    virtual int pid() const = 0;
    // Blocks; 0 is the end of output (the terminal hung up once the child and its jobs ended).
    virtual core::Result<std::size_t> read(std::span<char> buffer) = 0;
    virtual core::Result<void> write(std::string_view bytes) = 0;
    virtual core::Result<void> resize(std::uint16_t cols, std::uint16_t rows) = 0;
    // Blocks until the child ends: its exit code, 128 + the signal number for a signal, or nothing
    // when waiting failed. Called by one thread only.
    virtual std::optional<int> wait() = 0;
};

}  // namespace corvanta::platform
