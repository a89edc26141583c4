// Routing by exact name; tasks run on the runtime and answer from there.
#include "app/router.hpp"

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/events.hpp"
#include "core/router/command_table.hpp"
#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

constexpr const char* k_target = "Corvanta::router";

void answer(const CommandCall& call, const core::Result<core::Json>& result) {
    if (result)
        call.reply.resolve(json_text(*result));
    else
        call.reply.reject(result.error());
}

// One call's failure never reaches the router or another call.
void run_and_answer(const CommandHandler& handler, const CommandCall& call) {
    // The try covers turning the result into text as well as the handler itself. The exception's
    // own text goes to the log, while the page gets a general message.
    try {
        answer(call, handler(call));
    } catch (const std::exception& error) {
        host::log_error(k_target, "{} failed: {}", call.name, error.what());
        call.reply.reject(call.name + " failed inside the host");
    }
}

// The call is taken by value so that the coroutine keeps it across its waits. The handler is only
// a reference into the router's table, so the router must outlive the task.
boost::asio::awaitable<void> await_and_answer(const AsyncCommandHandler& handler, CommandCall call) {
    try {
        answer(call, co_await handler(call));
    } catch (const std::exception& error) {
        host::log_error(k_target, "{} failed: {}", call.name, error.what());
        call.reply.reject(call.name + " failed inside the host");
    }
}

// The index is the distance from the start of the command table, so the entry must point into that
// table: its third entry gives 2.
std::size_t table_index(const core::CommandSpec* entry) {
    return static_cast<std::size_t>(entry - core::command_table().data());
}

}  // namespace

std::string command_unavailable(int subsystem) {
    // A number without a case of its own, such as 6 or 10, gets the general message.
    switch (subsystem) {
    case 1: return "opening files, addresses and notifications is not available yet";
    case 2: return "customization and accounts are not available yet";
    case 3: return "projects and worktrees are not available yet";
    case 4: return "terminals and their windows are not available yet";
    case 5: return "agent hooks and usage are not available yet";
    case 7: return "chats, plans and runs are not available yet";
    case 8: return "browser tiles, documents and media are not available yet";
    case 9: return "the Roblox Studio integration is not available yet";
    case 11: return "plugin management is not available yet";
    case 12: return "MCP server management is not available yet";
    case 13: return "Discord voice control is not available yet";
    case 14: return "updates and support are not available yet";
    default: return "this command is not available yet";
    }
}

// Both lists get their full size here and never grow, so references to their slots stay valid. An
// empty function marks a command with no handler bound.
Router::Router(Runtime& runtime)
    : m_runtime(runtime), m_handlers(core::command_table().size()), m_async_handlers(core::command_table().size()) {}

namespace {

const core::CommandSpec& spec_of(std::string_view name) {
    const core::CommandSpec* entry = core::command_find(name);
    if (!entry)
        throw std::logic_error("no command named " + std::string(name));
    return *entry;
}

}  // namespace

void Router::add(std::string_view name, CommandHandler handler) {
    // Binding the same name again replaces the earlier handler. Bind before calls are routed,
    // since running tasks refer to these slots.
    m_handlers[table_index(&spec_of(name))] = std::move(handler);
}

void Router::add_async(std::string_view name, AsyncCommandHandler handler) {
    const core::CommandSpec& entry = spec_of(name);
    // Routing looks at the awaiting handlers before it looks at the mode, so a command that must
    // run at once has to be turned away here.
    if (entry.mode != core::CommandMode::Task)
        throw std::logic_error(std::string(name) + " runs at once and cannot await");
    m_async_handlers[table_index(&entry)] = std::move(handler);
}

bool Router::route(CommandCall&& call) {
    const core::CommandSpec* entry = core::command_find(call.name);
    // The call has not been moved from yet, so the caller still holds its reply and can answer it.
    if (!entry)
        return false;
    const std::size_t index = table_index(entry);
    // An awaiting handler wins if the command has a plain one as well.
    if (const AsyncCommandHandler& awaiting = m_async_handlers[index]) {
        boost::asio::co_spawn(m_runtime.io(), await_and_answer(awaiting, std::move(call)), boost::asio::detached);
        return true;
    }
    const CommandHandler& handler = m_handlers[index];
    if (!handler) {
        call.reply.reject(command_unavailable(entry->subsystem));
        return true;
    }
    // A task that does not await blocks for its whole run (disk, dialogs, library calls), so it
    // never takes a thread that serves the bridge and the awaiting tasks.
    if (entry->mode == core::CommandMode::Task) {
        // The handler is captured by reference and the call is moved in, so the job owns its
        // arguments and reply after this method has returned.
        m_runtime.spawn_blocking([&handler, call = std::move(call)] { run_and_answer(handler, call); });
        return true;
    }
    // This runs on the caller's thread, so the page is answered before the method returns.
    run_and_answer(handler, call);
    return true;
}

}  // namespace corvanta::app
