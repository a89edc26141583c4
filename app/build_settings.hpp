// What this build was configured with: the service addresses, the update key and the Discord API.
// One file reads them, so that a test build can differ from the shipped one in this file alone.
#pragma once

#include <string>

namespace corvanta::app {

struct BuildSettings {
    std::string update_base;       // empty: no update checks
    std::string support_base;      // empty: reports are kept but not sent
    std::string update_key;        // the maker's minisign public key, base64
    std::string support_email;
    std::string discord_api_base;  // the Discord API the mute endpoint's token refresh calls
    bool loopback_http = false;    // plain http to 127.0.0.1 as well as https
};

// Read once, on first use.
const BuildSettings& build_settings();

}  // namespace corvanta::app
