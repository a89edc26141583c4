// The switch is looked for before anything else: the tool server starts no crash hook, no logging,
// no settings and loads no window toolkit, so an agent gets its answer to initialize at once.
#include "app/launch.hpp"

#include <cstdio>
#include <string_view>

#include "app/mcp/stdio.hpp"
#include "app/update_install.hpp"
#include "platform/base/library.hpp"
#include "platform/base/self.hpp"

namespace corvanta::app {

namespace {
constexpr std::string_view k_tool_server_switch = "--mcp-stdio";
constexpr const char* k_dashboard_library = "libcorvanta-dashboard.so";
constexpr const char* k_dashboard_entry = "corvanta_dashboard_run";
}  // namespace

int app_run(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && k_tool_server_switch == argv[i])
            return mcp::mcp_stdio_run();
    }
    // The installer runs alone, loading nothing of the dashboard it replaces.
    if (argc >= 2 && argv[1] && k_install_update_switch == argv[1])
        return update_install_run(argc - 2, argv + 2);
    auto ran = platform::library_run(platform::executable_dir() / k_dashboard_library, k_dashboard_entry, argc, argv);
    if (!ran) {
        std::fprintf(stderr, "Corvanta could not start: %s\n", ran.error().c_str());
        return 1;
    }
    return *ran;
}

}  // namespace corvanta::app
