// One update check from start to finish, and the copy of the state every reader takes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/updates/update_state.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/services.hpp"

namespace corvanta::host {

inline constexpr const char* update_log_name = "install.log";

// Called with a copy of the state after each change, never under the state's lock.
using UpdatePublish = std::function<void(const core::UpdateState&)>;

core::UpdateState update_state_read(Updater& updater);

// Fetches and verifies the manifest, downloads a newer package into `updates_folder` while hashing
// it, and stages it there. Starts only from idle or error; any other phase returns at once,
// publishing nothing.
boost::asio::awaitable<void> update_run(std::shared_ptr<Updater> updater, BlockingRun blocking,
                                        UpdatePublish publish, std::filesystem::path updates_folder);

}  // namespace corvanta::host
