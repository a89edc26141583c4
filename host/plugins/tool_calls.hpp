// The agents' way to the plugins' tools: the listing, and one call carried through the supervisor
// to the plugin and back, each answered as the bridge writes it.
#pragma once

#include <memory>

#include "core/base/json.hpp"
#include "host/base/awaitable.hpp"
#include "host/plugins/runtime.hpp"

namespace corvanta::host {

inline constexpr std::chrono::seconds tool_call_limit{core::k_tool_call_seconds};

// {ok true, tools: the published records}.
core::Json plugin_tools_answer(const PluginRuntime& runtime);

// {ok true, value} or {ok false, error}, for the arguments {name, arguments} of a bridge call.
// `limit` is the wait for the plugin once the supervisor took the call.
boost::asio::awaitable<core::Json> plugin_tool_run(std::shared_ptr<PluginRuntime> runtime, core::Json params,
                                                   std::chrono::steady_clock::duration limit = tool_call_limit);

}  // namespace corvanta::host
