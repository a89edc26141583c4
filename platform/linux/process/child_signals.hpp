// A new child's signals as a program expects them at start: every disposition back to its
// default and nothing blocked. Async-signal-safe, for use between fork and exec.
#pragma once

#include <signal.h>

namespace corvanta::platform {

inline void child_signals_default() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace corvanta::platform
