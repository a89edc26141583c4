// The application context, made once at start-up.
#include "app/context.hpp"

#include <cstdio>

#include "app/assets_table.hpp"
#include "core/router/page_policy.hpp"
#include "host/base/services.hpp"

namespace corvanta::app {

AppContext generated_context() {
    AppContext context;
    context.product_name = "Corvanta";
    context.identifier = "com.quv.corvanta";
    context.authors = "Quv";
    // Reads "1.4.2" as 1, 4 and 2. sscanf stops at the first part that does not match and leaves
    // the remaining fields as they were.
    std::sscanf(host::product_version, "%d.%d.%d", &context.version.major, &context.version.minor,
                &context.version.patch);
    // No media port is given here, so this policy is made without one; a caller with a port can
    // make another through the same function.
    context.page_policy = page_policy_make(std::nullopt);
    context.granted_windows = {"main", "popout-*"};
    return context;
}

std::string page_policy_make(std::optional<std::uint16_t> media_port) {
    return core::page_policy_header(core::content_security_policy(media_port), asset_script_hashes());
}

}  // namespace corvanta::app
