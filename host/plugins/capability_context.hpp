// What every capability call of a plugin works with: made once with the plugin runtime and shared
// by every call, each of which runs as a task of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/capabilities.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/http_client.hpp"

namespace corvanta::host {

struct PluginStore;
struct AssetRegistry;

// Hands an address to the desktop's default handler; what becomes of it is not reported.
using OpenService = std::function<void(std::string)>;
// Asks the main page for a browser tile: the page's reply {ok, data} or {ok false, error}.
using BrowseService = std::function<boost::asio::awaitable<core::Json>(core::Json)>;
// The media helper: (name, value) → its answer as it came; its failures are {ok false, error}.
using MediaService = std::function<boost::asio::awaitable<core::Json>(std::string, core::Json)>;
// The usage report for a number of days, as the scan made it.
using UsageService = std::function<boost::asio::awaitable<core::Json>(std::uint64_t)>;

struct CapabilityContext {
    boost::asio::any_io_executor executor;
    BlockingRun blocking;  // disk and libcurl calls, never on the executor's threads

    std::shared_ptr<PluginStore> store;
    std::shared_ptr<AssetRegistry> assets;
    HttpClient http;  // fetch and relay

    OpenService open;
    BrowseService browse;
    MediaService media;
    UsageService usage;

    std::mutex throttle_lock;  // only for a lookup and an update
    core::CapabilityThrottle throttle;

    std::mutex relay_lock;  // only for a lookup and an update
    std::set<std::string, std::less<>> relays_running;  // plugin ids with a relay under way
};

// The one gate: the kind, its permission, its arguments and its run. Every failure is the answer's
// text; nothing else escapes.
boost::asio::awaitable<core::Result<core::Json>> capability_call(std::shared_ptr<CapabilityContext> context,
                                                                 std::string plugin_id, std::string kind,
                                                                 core::Json payload, core::Json permissions);

}  // namespace corvanta::host
