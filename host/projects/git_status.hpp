// The status of many working trees at once: one git status per repository, at most as many
// running as the shared permits allow, none of them waited for on the calling thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "host/base/child_waiter.hpp"
#include "host/base/permit_queue.hpp"

namespace corvanta::host {

inline constexpr std::size_t k_git_status_permits = 6;
inline constexpr std::chrono::seconds k_git_status_limit{8};

using GitStatusDone = std::function<void(std::vector<std::optional<core::Json>>)>;

// The GitStatus of each path, in the order given: {isRepo: false} for a folder without a .git
// entry (no git is run), the parsed status, or {isRepo: false, error: true} when git could not
// run, passed `limit` (it is killed then) or failed silently. Each git holds one permit while it
// runs. `done` runs once, on this thread when no git is needed, else on the child waiter's thread.
void git_status_start(ChildWaiter& children, PermitQueue& permits, const std::vector<std::string>& paths,
                      GitStatusDone done, std::chrono::nanoseconds limit = k_git_status_limit);

}  // namespace corvanta::host
