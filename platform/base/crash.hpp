// Fatal failures of any thread: uncaught exceptions, aborts and fatal signals.
#pragma once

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

}  // namespace corvanta::platform
