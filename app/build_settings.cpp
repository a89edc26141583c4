// The settings compiled into this build. The tests' variant of the program compiles this file
// with CORVANTA_TEST_VARIANT and its fixtures' key, and only that variant takes its service
// addresses from the environment; the shipped program never reads them.
#include "app/build_settings.hpp"

#ifdef CORVANTA_TEST_VARIANT
#include <cstdlib>
#endif

namespace corvanta::app {

namespace {

constexpr const char* k_discord_api = "https://discord.com/api/v10";

#ifdef CORVANTA_TEST_VARIANT
std::string env_or(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}
#endif

BuildSettings settings_read() {
    BuildSettings settings;
    settings.update_base = CORVANTA_UPDATE_BASE;
    settings.support_base = CORVANTA_SUPPORT_BASE;
    settings.update_key = CORVANTA_UPDATE_KEY;
    settings.support_email = CORVANTA_SUPPORT_EMAIL;
    settings.discord_api_base = k_discord_api;
#ifdef CORVANTA_TEST_VARIANT
    settings.update_base = env_or("CORVANTA_TEST_UPDATE_BASE", settings.update_base);
    settings.support_base = env_or("CORVANTA_TEST_SUPPORT_BASE", settings.support_base);
    settings.discord_api_base = env_or("CORVANTA_TEST_DISCORD_API", settings.discord_api_base);
    settings.loopback_http = true;
#endif
    return settings;
}

}  // namespace

const BuildSettings& build_settings() {
    static const BuildSettings settings = settings_read();
    return settings;
}

}  // namespace corvanta::app
