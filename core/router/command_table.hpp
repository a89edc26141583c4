// The page commands the router knows: each name with its owning subsystem, how it runs and who
// answers it, and the exact-name lookup.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvanta::core {

enum class CommandMode : std::uint8_t {
    AtOnce,  // on the main thread, answered before the handler returns
    Task,    // moved into a task on the asynchronous runtime
};

enum class CommandAnswer : std::uint8_t {
    Handler,  // a handler in the owning subsystem
    Router,   // code that lives in the router itself
};

struct CommandSpec {
    std::string_view name;
    std::uint8_t subsystem;  // 1 … 14
    CommandMode mode;
    CommandAnswer answer;
};

// Every command, grouped by subsystem; `command_find` points into this same table.
std::span<const CommandSpec> command_table();

// The command whose name is byte for byte `name`, or null. Allocates nothing.
const CommandSpec* command_find(std::string_view name);

}  // namespace corvanta::core
