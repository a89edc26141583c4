// git_status over the state's cache and permits. The cache lock is held for one lookup or one
// store, never while git runs; two calls fetching one path both run git and the later store wins.
#include "app/commands/registry.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/router/command_args.hpp"
#include "host/base/callback_await.hpp"
#include "host/projects/git_status.hpp"

namespace corvanta::app {

namespace {

using Clock = std::chrono::steady_clock;

// Stamps later than now count as fresh, so a clock read on another core can never expire one.
std::optional<core::Json> cache_lookup(State& state, const std::string& path, Clock::time_point now) {
    // The lock covers the status copy made on return as well, so the caller never holds a
    // reference into the map.
    std::lock_guard guard(state.git_status_cache.lock);
    const auto& cache = state.git_status_cache.value;
    auto found = cache.find(path);
    if (found == cache.end())
        return std::nullopt;
    // With the 8-second limit, a status taken 7.9 seconds before `now` is returned and one taken
    // exactly 8 seconds before is not. A stale entry stays in the map until a later store replaces
    // it.
    if (found->second.taken > now || now - found->second.taken < k_git_status_cache_ttl)
        return found->second.status;
    return std::nullopt;
}

void cache_store(State& state, const std::string& path, const core::Json& status) {
    std::lock_guard guard(state.git_status_cache.lock);
    // The stamp is read at the store, after git has answered, so a slow run does not use up its
    // own freshness.
    state.git_status_cache.value[path] = GitStatusEntry{status, Clock::now()};
}

}  // namespace

boost::asio::awaitable<core::Result<core::Json>> git_status(State& state, core::Json args) {
    core::CommandArgs reader(args, "git_status");
    auto paths_value = CORVANTA_CO_TRY(reader.optional_array("paths"));
    std::vector<std::string> paths;
    if (paths_value) {
        for (const auto& path : *paths_value) {
            if (!path.is_string())
                co_return core::fail(core::args_rejection("paths", reader.command(),
                                                       "invalid type: " + core::json_unexpected(path) + ", expected a string"));
            paths.push_back(path.get<std::string>());
        }
    }
    const bool force = CORVANTA_CO_TRY(reader.optional_bool("force")).value_or(false);

    core::Json answer = core::Json::object();
    std::vector<std::string> queued;
    // One instant judges every path of the call. Another call may store after this read, which
    // gives a stamp later than `now`.
    const auto now = Clock::now();
    for (const auto& path : paths) {
        // `force` skips only the lookup; fresh statuses are still stored below. An uncached path
        // listed twice is queued twice and ends under one key.
        std::optional<core::Json> cached = force ? std::nullopt : cache_lookup(state, path, now);
        if (cached)
            answer[path] = std::move(*cached);
        else
            queued.push_back(path);
    }

    // `queued` is captured by reference and lives in the coroutine frame, so it must stay
    // unchanged until the await ends. The start also runs with an empty queue, when every path was
    // a hit.
    auto start = [&state, &queued](host::GitStatusDone done) {
        host::git_status_start(*state.children, *state.git_status_permits, queued, std::move(done));
    };
    auto statuses = host::callback_await<std::vector<std::optional<core::Json>>>(std::move(start));
    auto fetched = co_await std::move(statuses);
    // Results are matched to paths by position. A path without a result is left out of the answer
    // and any older cache entry stays as it was.
    for (std::size_t index = 0; index < queued.size(); ++index) {
        if (!fetched[index])
            continue;
        // The store copies the status, so it has to come before the move on the next line.
        cache_store(state, queued[index], *fetched[index]);
        answer[queued[index]] = std::move(*fetched[index]);
    }
    co_return answer;
}

void registry_commands_add(Router& router, Application& app) {
    router.add_async("git_status", [&app](const CommandCall& call) { return git_status(*app.state, call.args); });
}

}  // namespace corvanta::app
