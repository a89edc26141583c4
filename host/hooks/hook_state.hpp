// The running endpoint's shared state: its token, whom it tells, which tiles exist, and the last
// reported agent state of each tile.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "core/hooks/hook_report.hpp"
#include "host/hooks/hooks_handle.hpp"

namespace corvanta::host {

struct HookState {
    std::string token;
    // Told the tile id after each applied report; called outside the lock, from any thread.
    std::function<void(const std::string&)> notify;
    // Whether a terminal session has this id; posts for any other id change nothing.
    std::function<bool(const std::string&)> tile_known;
    std::mutex statuses_lock;
    std::map<std::string, core::HookStatus> statuses;  // by tile id, under `statuses_lock`
};

}  // namespace corvanta::host
