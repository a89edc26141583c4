// The one way git is run for projects and worktrees: one process in a folder, under a time limit
// chosen by the caller, answering git's standard output or the sentence that says what went wrong.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/child_waiter.hpp"
#include "platform/process/process.hpp"

namespace corvanta::host {

// git by its bare name on PATH, with the caller's arguments after settings that keep a
// repository's own configuration from starting programs (an fsmonitor hook) on our behalf.
// Callers put "--" before paths and names that come from outside.
platform::ProcessSpawn git_spawn(const std::string& folder, const std::vector<std::string>& arguments);

// Standard output as UTF-8 (invalid sequences become U+FFFD), untrimmed. Fails with
// "git could not be run: {reason}", "git did not answer in time" (the git is killed then), or
// git's refusal sentence from its standard error.
core::Result<std::string> git_run(const std::string& folder, const std::vector<std::string>& arguments,
                                  std::chrono::nanoseconds limit);

// The same, awaited on the child waiter instead of the calling thread.
boost::asio::awaitable<core::Result<std::string>> git_run(ChildWaiter& children, const std::string& folder,
                                                          const std::vector<std::string>& arguments,
                                                          std::chrono::nanoseconds limit);

}  // namespace corvanta::host
