// The loopback media endpoint as a service of the dashboard.
#pragma once

#include <memory>
#include <optional>

#include "app/application.hpp"
#include "host/media/media_endpoint.hpp"
#include "platform/shell/asset_scope.hpp"

namespace corvanta::app {

// Serves the files of `scope` for the rest of the run and keeps browser tiles off its port; its
// address, or nothing when it could not bind (then video and sound stay on the asset scheme).
// Called before the first window opens: a page learns the address when its page API is made.
std::optional<host::MediaEndpointAddress> media_endpoint_open(Application& app,
                                                              std::shared_ptr<const platform::AssetScope> scope);

}  // namespace corvanta::app
