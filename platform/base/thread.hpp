// Named threads, and running one function on a thread with a stack of a given size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Names the calling thread (the system keeps the first 15 bytes; the full name is kept here).
void thread_name_set(std::string_view name);

// The name given with thread_name_set; for a thread never named, "main" on the process's main
// thread and "unnamed" elsewhere.
std::string thread_name_current();

// The same name for a fatal-signal handler: no allocation, cut to 127 bytes.
const char* thread_name_current_signal_safe();

// Runs `work` on a new thread with that stack size and waits for it; fails with `failure` when
// the thread cannot be created.
core::Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work,
                                            std::string_view failure);

}  // namespace corvanta::platform
