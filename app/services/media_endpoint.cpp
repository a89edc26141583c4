#include "app/services/media_endpoint.hpp"

#include "app/commands/browser.hpp"
#include "host/plugins/assets.hpp"

namespace corvanta::app {

std::optional<host::MediaEndpointAddress> media_endpoint_open(Application& app,
                                                              std::shared_ptr<const platform::AssetScope> scope) {
    host::MediaEndpointStart start;
    start.scope = std::move(scope);
    // Plugins' video and sound by handle, "/<handle>?k=<key>"; their pictures stay on the scheme.
    start.named = [assets = app.state->assets](std::string_view path, std::optional<std::string_view> range) {
        return host::asset_media_serve(*assets, path, range);
    };
    start.blocking = [runtime = app.runtime.get()](std::function<void()> work) {
        runtime->spawn_blocking(std::move(work));
    };
    auto address = host::media_endpoint_start(app.runtime->io(), std::move(start));
    // Its key is all that guards it; a page in a browser tile must not even reach it.
    if (address)
        browser_port_refuse(*app.state, address->port);
    return address;
}

}  // namespace corvanta::app
