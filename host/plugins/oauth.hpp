// A plugin's OAuth sign-in: the authorization-code flow with PKCE through the user's browser and a
// listener on the loopback redirect port, the session kept sealed in the plugin store, and the
// access token refreshed when it runs out. The plugin only ever gets the access token.
#pragma once

#include <memory>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/capabilities.hpp"
#include "core/plugins/oauth_rules.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/plugins/capability_context.hpp"

namespace corvanta::host {

// `oauth.authorize`, `oauth.token`, `oauth.status` and `oauth.clear` for one plugin, each reading the
// manifest's `oauth` block afresh from `permissions`. One sign-in at a time for the whole process.
boost::asio::awaitable<core::Result<core::Json>> oauth_capability(std::shared_ptr<CapabilityContext> context,
                                                                  core::CapabilityKind kind, std::string plugin_id,
                                                                  core::Json payload, core::Json permissions);

// One POST of form pairs to a token endpoint, on a client of its own with a 20-second limit and
// libcurl on `blocking`, read as a token reply or the text the call fails with.
boost::asio::awaitable<core::Result<core::TokenReply>> oauth_token_request(BlockingRun blocking, std::string token_url,
                                                                           core::FormPairs pairs);

}  // namespace corvanta::host
