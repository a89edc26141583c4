// The one way git is run for projects and worktrees: one command in a folder, under a time limit
// chosen by the caller, answering git's standard output or the sentence that says what went wrong.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/child_waiter.hpp"
#include "platform/process/process.hpp"

namespace corvanta::host {

// git's absolute path, found in the absolute folders of PATH; looked up again only when PATH
// changes or git was not found.
std::optional<std::string> git_program();

// Runs the command as git itself and nothing else: first a read of the filter drivers the
// repository configures (`git config`), then the command with every one of them turned off, with
// no fsmonitor and no hooks, all within `limit` of the start. `done` gets the command's end; or
// the end of a configuration read that git refused or that passed the limit; or why git could
// not run. Callers put "--" before paths and names that come from outside.
void git_start(ChildWaiter& children, const std::string& folder, const std::vector<std::string>& arguments,
               std::chrono::nanoseconds limit, ChildWaiter::Done done);

// Standard output as UTF-8 (invalid sequences become U+FFFD), untrimmed. Fails with
// "git could not be run: {reason}", "git did not answer in time" (the git is killed then), or
// git's refusal sentence from its standard error. Run the way git_start runs it.
core::Result<std::string> git_run(const std::string& folder, const std::vector<std::string>& arguments,
                                  std::chrono::nanoseconds limit);

// The same, awaited on the child waiter instead of the calling thread.
boost::asio::awaitable<core::Result<std::string>> git_run(ChildWaiter& children, const std::string& folder,
                                                          const std::vector<std::string>& arguments,
                                                          std::chrono::nanoseconds limit);

}  // namespace corvanta::host
