// The "plugin-asset" scheme: a page's request for a plugin's picture, video or sound by handle.
#pragma once

#include <memory>

#include "app/application.hpp"
#include "app/runtime.hpp"
#include "host/plugins/assets.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

// Reads the handle from the path and the first Range header, and hands the serving to the blocking
// pool, which answers through `respond` once. Returns at once, never touching the disk or the
// registry's locks itself.
void plugin_asset_scheme(Runtime& runtime, std::shared_ptr<const host::AssetRegistry> registry,
                         platform::SchemeRequest request, platform::SchemeRespond respond);

// What the shell calls for every request on the scheme, from any window.
void plugin_asset_scheme_hook(Application& app, platform::SchemeRequest request, platform::SchemeRespond respond);

}  // namespace corvanta::app
