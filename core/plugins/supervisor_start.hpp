// The rules of starting the plugin supervisor that need no process: which program runs it, whether
// its version is new enough, what its ready line says, and the texts every start failure carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// The supervisor program bundled beside the dashboard's executable.
inline constexpr std::string_view supervisor_program_name = "corvanta-plugins";

inline constexpr std::string_view supervisor_no_port_text = "no free port for the plugin supervisor";
inline constexpr std::string_view supervisor_no_output_text = "the plugin supervisor produced no output";
inline constexpr std::string_view supervisor_late_text = "the plugin supervisor did not start in time";
inline constexpr std::string_view supervisor_exited_text = "the plugin supervisor exited before it was ready";
inline constexpr std::string_view supervisor_port_missing_text = "the plugin supervisor did not name a port";

// The program to run: `CORVANTA_LUNE` when set and not empty, unchecked; else the bundled program
// in `executable_dir`. Nothing is looked up on the search path, so a missing bundled program is
// reported under its own path.
std::string supervisor_program_pick(std::optional<std::string_view> env_value,
                                    const std::filesystem::path& executable_dir);

// The script argument the supervisor gets, and its working folder: the resources folder's
// "lune/supervisor.luau" and its folder when that file exists, else the resources folder itself
// (our supervisor runs no script, but wants a path that exists).
struct SupervisorScript {
    std::filesystem::path argument;
    std::filesystem::path folder;
};
SupervisorScript supervisor_script_pick(const std::filesystem::path& resources_dir, bool script_exists);

std::string runtime_not_found_text(std::string_view program);
std::string runtime_run_failure_text(std::string_view reason);
std::string supervisor_spawn_failure_text(std::string_view reason);
std::string supervisor_read_failure_text(std::string_view reason);

struct RuntimeVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
};

// The version in what `--version` printed (trimmed): the first run of digits and dots that holds
// a dot, as major.minor[.patch]; a missing or unreadable patch is 0.
Result<RuntimeVersion> runtime_version_read(std::string_view output);

// Success for 0.10 and anything newer; the too-old sentence below it.
Result<void> runtime_version_check(std::string_view output);

// The supervisor's first line (its line feed already cut off; a carriage return before it is
// dropped here) to the port it listens on. A port above 65535 would wrap to a port nobody
// listens on, so it is refused like a missing one.
Result<std::uint16_t> supervisor_ready_read(std::string_view line);

// {"type": "supervisor", "alive": true}, or with `alive` false and "why" the reason (null: none).
Json supervisor_alive_event();
Json supervisor_down_event(const std::optional<std::string>& why);

}  // namespace corvanta::core
