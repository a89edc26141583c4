// The supervisor's start and stop under its asynchronous lock: the program check, the token and
// port, the child in its job, the ready line against its deadline, and the error-output reader.
#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include "core/base/token.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/supervisor_start.hpp"
#include "host/base/callback_await.hpp"
#include "host/base/permit_held.hpp"
#include "host/log/log.hpp"
#include "host/plugins/assets.hpp"
#include "host/plugins/runtime.hpp"
#include "platform/base/random.hpp"
#include "platform/base/self.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr const char* k_target = "corvanta_host::plugins::runtime";
constexpr const char* k_token_variable = "CORVANTA_PLUGIN_TOKEN";
constexpr std::size_t k_read_block = 8192;
// A first line longer than this is not a ready line; what came is judged as the line.
constexpr std::size_t k_ready_line_cap = 4096;
// An error-output line this long is logged in parts rather than held whole.
constexpr std::size_t k_log_line_cap = 64 * 1024;


std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Kills the program and whatever it left in its job, and waits on the blocking pool for its end,
// which the kill makes immediate.
asio::awaitable<void> process_end(PluginRuntime& runtime, std::unique_ptr<platform::PipedChild> child,
                                  std::unique_ptr<platform::Job> job) {
    struct Ending {
        std::unique_ptr<platform::Job> job;
        std::unique_ptr<platform::PipedChild> child;
    };
    auto ending = std::make_shared<Ending>(Ending{std::move(job), std::move(child)});
    auto waiting = blocking_await<bool>(runtime.blocking, [ending] {
        if (ending->child)
            ending->child->kill();
        if (ending->job)
            ending->job->terminate();
        if (ending->child)
            ending->child->wait();
        ending->child.reset();
        ending->job.reset();
        return true;
    });
    const auto done = co_await std::move(waiting);
    (void)done;
}

asio::awaitable<core::Result<void>> version_check(PluginRuntime& runtime, const std::string& program) {
    std::error_code error;
    if (!std::filesystem::exists(program, error))
        co_return core::fail(core::runtime_not_found_text(program));
    platform::ProcessSpawn spawn;
    // Made absolute, so a bare name is taken from the working folder and never searched for.
    spawn.program = std::filesystem::absolute(program, error).string();
    spawn.args = {"--version"};
    auto running = runtime.children->run(spawn, supervisor_version_limit);
    const auto ended = co_await std::move(running);
    if (!ended)
        co_return core::fail(core::runtime_run_failure_text(ended.error()));
    if (ended->timed_out)
        co_return core::fail(core::runtime_run_failure_text(
            fmt::format("it did not answer --version within {} seconds", supervisor_version_limit.count())));
    co_return core::runtime_version_check(ended->out);
}

std::string token_make() {
    std::array<std::uint8_t, core::token_bytes> bytes{};
    platform::random_fill(bytes);
    std::string token = core::hex_lower(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return token;
}

std::optional<std::uint16_t> free_port_pick(const asio::any_io_executor& executor) {
    boost::system::error_code error;
    tcp::acceptor acceptor(executor);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(128, error);
    if (error)
        return std::nullopt;
    const std::uint16_t port = acceptor.local_endpoint(error).port();
    if (error)
        return std::nullopt;
    return port;
}

// The platform puts the program's name around the system's reason; the sentence wants the reason.
std::string start_reason(const std::string& error, const std::string& program) {
    const std::string prefix = "could not start " + program + " (";
    if (error.starts_with(prefix) && error.ends_with(")"))
        return error.substr(prefix.size(), error.size() - prefix.size() - 1);
    return error;
}

struct Launched {
    std::unique_ptr<platform::Job> job;
    std::unique_ptr<platform::PipedChild> child;
};

core::Result<Launched> child_launch(const platform::PipedSpawn& spawn) {
    Launched launched;
    launched.job = platform::Job::create();
    auto child = platform::PipedChild::spawn(spawn, launched.job.get());
    const std::string program_failure = "could not start " + spawn.program + " (";
    // The job's holder failing is no reason to go without plugins: the supervisor runs unheld.
    if (!child && launched.job && !child.error().starts_with(program_failure)) {
        log_warn(k_target, "the plugin supervisor could not be put in a job object");
        launched.job.reset();
        child = platform::PipedChild::spawn(spawn, nullptr);
    }
    if (!child)
        return core::fail(core::supervisor_spawn_failure_text(start_reason(child.error(), spawn.program)));
    launched.child = std::move(*child);
    return launched;
}

// Runs on a strand of its own, so the deadline and the reads never touch the pipe at once. Always
// answers; the optional only gives co_spawn the default value it wants.
asio::awaitable<std::optional<core::Result<std::uint16_t>>> ready_line_read(int fd) {
    struct Reading {
        explicit Reading(const asio::any_io_executor& executor, int fd) : output(executor, fd), deadline(executor) {}
        asio::posix::stream_descriptor output;
        asio::steady_timer deadline;
        bool late = false;
    };
    auto executor = co_await asio::this_coro::executor;
    auto reading = std::make_shared<Reading>(executor, fd);
    reading->deadline.expires_after(supervisor_ready_limit);
    reading->deadline.async_wait([reading](const boost::system::error_code& error) {
        if (error)
            return;
        reading->late = true;
        boost::system::error_code ignored;
        reading->output.cancel(ignored);
    });

    std::string line;
    std::array<char, k_read_block> block;
    std::optional<core::Result<std::uint16_t>> outcome;
    while (!outcome) {
        boost::system::error_code error;
        auto taking =
            reading->output.async_read_some(asio::buffer(block), asio::redirect_error(asio::use_awaitable, error));
        const std::size_t got = co_await std::move(taking);
        if (reading->late) {
            outcome = core::fail(std::string(core::supervisor_late_text));
        } else if (error == asio::error::eof || (!error && got == 0)) {
            outcome = line.empty() ? core::Result<std::uint16_t>(core::fail(std::string(core::supervisor_exited_text)))
                                   : core::supervisor_ready_read(line);
        } else if (error) {
            outcome = core::fail(core::supervisor_read_failure_text(error.message()));
        } else {
            line.append(block.data(), got);
            if (const auto end = line.find('\n'); end != std::string::npos)
                outcome = core::supervisor_ready_read(std::string_view(line).substr(0, end));
            else if (line.size() > k_ready_line_cap)
                outcome = core::supervisor_ready_read(line);
        }
    }
    reading->deadline.cancel();
    boost::system::error_code ignored;
    reading->output.close(ignored);
    co_return outcome;
}

void log_line_write(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos)
        return;
    log_error(k_target, "[plugins] {}", core::utf8_lossy(line));
}

// Read to the end of the pipe whatever comes, so that the supervisor never blocks on a full one.
asio::awaitable<void> supervisor_log_pipe(std::shared_ptr<asio::posix::stream_descriptor> errors) {
    std::string pending;
    std::array<char, k_read_block> block;
    for (;;) {
        boost::system::error_code error;
        auto taking = errors->async_read_some(asio::buffer(block), asio::redirect_error(asio::use_awaitable, error));
        const std::size_t got = co_await std::move(taking);
        if (error || got == 0)
            break;
        pending.append(block.data(), got);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            log_line_write(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
        if (pending.size() > k_log_line_cap) {
            log_line_write(pending);
            pending.clear();
        }
    }
    log_line_write(pending);
    boost::system::error_code ignored;
    errors->close(ignored);
}

asio::awaitable<core::Result<SupervisorProcess>> supervisor_launch(std::shared_ptr<PluginRuntime> runtime) {
    const std::string program =
        core::supervisor_program_pick(env_text("CORVANTA_LUNE"), platform::executable_dir());
    auto checking = version_check(*runtime, program);
    const auto checked = co_await std::move(checking);
    if (!checked)
        co_return core::fail(checked.error());

    std::string token = token_make();
    const auto port = free_port_pick(runtime->executor);
    if (!port)
        co_return core::fail(std::string(core::supervisor_no_port_text));

    std::error_code error;
    const auto script_path = runtime->resources_dir / "lune" / "supervisor.luau";
    const auto script = core::supervisor_script_pick(runtime->resources_dir,
                                                     std::filesystem::is_regular_file(script_path, error));
    platform::PipedSpawn spawn;
    spawn.program = std::filesystem::absolute(program, error).string();
    // The token goes in the environment, which only this user can read; a command line is public.
    spawn.args = {"run", script.argument.string(), std::to_string(*port), "-"};
    for (auto& [name, value] : platform::process_environment())
        if (name != k_token_variable)
            spawn.env.emplace_back(std::move(name), std::move(value));
    spawn.env.emplace_back(k_token_variable, token);
    spawn.cwd = script.folder.string();
    auto launched = child_launch(spawn);
    sodium_memzero(spawn.env.back().second.data(), spawn.env.back().second.size());
    if (!launched)
        co_return core::fail(launched.error());

    SupervisorProcess process;
    process.job = std::move(launched->job);
    process.child = std::move(launched->child);
    // Nothing is ever written to it: the supervisor reads the end of its input at once.
    if (const int input = process.child->input_take(); input >= 0)
        ::close(input);
    if (auto errors = process.child->errors_take()) {
        auto reader = std::make_shared<asio::posix::stream_descriptor>(runtime->executor, errors->release());
        asio::co_spawn(runtime->executor, supervisor_log_pipe(std::move(reader)), asio::detached);
    }
    auto output = process.child->output_take();
    if (!output) {
        auto ending = process_end(*runtime, std::move(process.child), std::move(process.job));
        co_await std::move(ending);
        co_return core::fail(std::string(core::supervisor_no_output_text));
    }
    auto strand = asio::make_strand(runtime->executor);
    auto waiting = asio::co_spawn(strand, ready_line_read(output->release()), asio::use_awaitable);
    const auto read = co_await std::move(waiting);
    const auto& ready = *read;
    if (!ready) {
        auto ending = process_end(*runtime, std::move(process.child), std::move(process.job));
        co_await std::move(ending);
        co_return core::fail(ready.error());
    }
    process.token = std::move(token);
    process.port = *ready;
    co_return std::move(process);
}

// Under the supervisor lock: the process ended, every plugin marked not loaded, the stop announced
// when the supervisor was alive.
asio::awaitable<void> stop_steps(std::shared_ptr<PluginRuntime> runtime, bool was_alive) {
    // Calls still waiting are answered before the process ends, so a call whose command is still in
    // flight learns of the stop rather than of a supervisor that went silent.
    tool_calls_stop(*runtime);
    std::optional<SupervisorProcess> process;
    if (runtime->supervisor) {
        process.emplace(std::move(*runtime->supervisor));
        runtime->supervisor.reset();
    }
    if (process) {
        runtime->client.forget();
        auto ending = process_end(*runtime, std::move(process->child), std::move(process->job));
        co_await std::move(ending);
        sodium_memzero(process->token.data(), process->token.size());
    }
    {
        std::lock_guard guard(runtime->registry_lock);
        const auto& assets = runtime->capabilities->assets;
        for (auto& [id, entry] : runtime->registry) {
            entry.loaded = false;
            entry.mount.reset();
            if (assets)
                asset_handles_release(*assets, id);
        }
    }
    tool_calls_stop(*runtime);
    if (was_alive)
        plugin_message_handle(runtime, core::supervisor_down_event(supervisor_failure(*runtime)));
}

}  // namespace

asio::awaitable<core::Result<void>> supervisor_start(std::shared_ptr<PluginRuntime> runtime) {
    auto taking = permit_take(runtime->supervisor_lock);
    PermitHeld lock = co_await std::move(taking);
    if (runtime->supervisor)
        co_return core::Result<void>();
    auto launching = supervisor_launch(runtime);
    auto launched = co_await std::move(launching);
    if (!launched)
        co_return core::fail(launched.error());
    const std::uint16_t port = launched->port;
    runtime->supervisor.emplace(std::move(*launched));
    const std::uint64_t generation = runtime->generation.fetch_add(1) + 1;
    runtime->alive.store(true);
    {
        std::lock_guard guard(runtime->failure_lock);
        runtime->failure.reset();
    }
    lock.release();
    supervisor_events_spawn(runtime, generation);
    plugin_message_handle(runtime, core::supervisor_alive_event());
    log_info(k_target, "plugin supervisor listening on 127.0.0.1:{}", port);
    co_return core::Result<void>();
}

asio::awaitable<void> supervisor_stop(std::shared_ptr<PluginRuntime> runtime) {
    // False before the lock is awaited, so the poll and loading stop at once.
    const bool was_alive = runtime->alive.exchange(false);
    auto taking = permit_take(runtime->supervisor_lock);
    PermitHeld lock = co_await std::move(taking);
    auto stopping = stop_steps(runtime, was_alive);
    co_await std::move(stopping);
}

asio::awaitable<void> supervisor_give_up(std::shared_ptr<PluginRuntime> runtime, std::uint64_t generation) {
    auto taking = permit_take(runtime->supervisor_lock);
    PermitHeld lock = co_await std::move(taking);
    // A stop and a new start came first: the supervisor that stopped answering is gone already.
    if (runtime->generation.load() != generation)
        co_return;
    const bool was_alive = runtime->alive.exchange(false);
    auto stopping = stop_steps(runtime, was_alive);
    co_await std::move(stopping);
}

asio::awaitable<std::optional<SupervisorAddress>> supervisor_address(PluginRuntime& runtime) {
    auto taking = permit_take(runtime.supervisor_lock);
    PermitHeld lock = co_await std::move(taking);
    if (!runtime.supervisor)
        co_return std::nullopt;
    co_return SupervisorAddress{runtime.supervisor->port, runtime.supervisor->token};
}

}  // namespace corvanta::host
