// The status of many working trees at once: one git status per repository, at most as many
// running as the shared permit pool allows, all driven from the calling thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "host/base/permit_pool.hpp"

namespace corvanta::host {

inline constexpr std::size_t k_git_status_permits = 6;
inline constexpr std::chrono::seconds k_git_status_limit{8};

// The GitStatus of each path, in the order given: {isRepo: false} for a folder without a .git
// entry (no git is run), the parsed status, or {isRepo: false, error: true} when git could not
// run, passed `limit` (it is killed then) or failed silently. Each git holds one permit while it
// runs; the calling thread waits in one poll over all its children and the pool's releases. A path
// without an answer (nothing gives none today) is left empty.
std::vector<std::optional<core::Json>> git_status_tasks(const std::vector<std::string>& paths, PermitPool& permits,
                                                        std::chrono::nanoseconds limit = k_git_status_limit);

// One path.
core::Json git_status_task(const std::string& path, PermitPool& permits,
                           std::chrono::nanoseconds limit = k_git_status_limit);

}  // namespace corvanta::host
