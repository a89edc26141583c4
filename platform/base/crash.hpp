// Fatal failures of any thread: uncaught exceptions, aborts and fatal signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace corvanta::platform {

struct FatalFailure {
    std::string_view message;  // empty view with `has_text` false: not a text payload
    bool has_text = true;
    std::string_view file;
    unsigned line = 0;
    unsigned column = 0;
};

// Called on the failing thread before the previous handler runs. From a fatal signal it runs in
// the signal handler, so it must only use async-signal-safe calls.
using FatalHook = void (*)(const FatalFailure& failure, bool in_signal_handler);

// Installs `hook` for std::terminate (uncaught exceptions) and SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT; the previous handlers run afterwards, so the standard report still reaches stderr.
void fatal_hook_install(FatalHook hook);

// An unrecoverable internal error: runs the hook with the caller's location, then aborts.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// The longest folder or file path the crash writer takes, with its terminating zero.
inline constexpr std::size_t k_crash_path_capacity = 4096;

// Appends the bytes to the file at `path` (0600), making `folder` and its ancestors (0700) first;
// a file already over `limit` bytes starts again. Safe inside a fatal-signal handler.
void crash_file_append(const char* folder, const char* path, const char* bytes, std::size_t size,
                       std::uint64_t limit);

// Seconds since 1970 UTC; safe inside a fatal-signal handler.
std::int64_t unix_seconds_now_signal_safe();

}  // namespace corvanta::platform
