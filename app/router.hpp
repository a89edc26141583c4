// The command router: every page command by its exact name to its handler, at once on the event
// loop or as a task: a handler that only awaits runs on the runtime, one that blocks on the
// blocking pool; answered exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

struct CommandCall {
    std::string name;
    core::Json args;
    std::string window;  // label of the calling window
    platform::PageReply reply;
    std::string args_text;  // the arguments as sent, where a key given twice still shows
};

// A value resolves the page's call; an error rejects it with its message.
using CommandHandler = std::function<core::Result<core::Json>(const CommandCall&)>;
// A task whose waits (children, page answers, timers) are awaited on the runtime, holding no thread.
using AsyncCommandHandler = std::function<boost::asio::awaitable<core::Result<core::Json>>(const CommandCall&)>;

class Router {
public:
    explicit Router(Runtime& runtime);

    // Binds a handler to a command of the table; a name outside the table is a programming error.
    void add(std::string_view name, CommandHandler handler);
    // The same for a task command whose handler awaits its waits.
    void add_async(std::string_view name, AsyncCommandHandler handler);

    // False, without answering, when no command has that name.
    bool route(CommandCall&& call);

private:
    Runtime& m_runtime;
    std::vector<CommandHandler> m_handlers;  // by position in the command table
    std::vector<AsyncCommandHandler> m_async_handlers;
};

// The rejection of a command whose subsystem is not built into this program yet.
std::string command_unavailable(int subsystem);

}  // namespace corvanta::app
