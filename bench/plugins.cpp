// A widget action's round trip through the plugin runtime: the host's command to the real
// supervisor, the plugin's handler in its Lua state, the answer and its events handled by the
// host. Beside it the floor measured in the same run: the same kept-alive client posting the same
// body to a bare Beast echo server, the HTTP exchange a round trip cannot do without.
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/echo_server.hpp"
#include "bench/loopback_client.hpp"
#include "host/base/awaitable.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/plugins/supervisor_channel.hpp"
#include "host/log/log.hpp"
#include "host/plugins/loading.hpp"
#include "host/plugins/runtime.hpp"
#include "platform/process/job.hpp"

using namespace corvanta;
using Clock = std::chrono::steady_clock;
using core::Json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

namespace {

constexpr int k_runs = 1000;

// An output stream creates no folders, so the parent folders are made first. The stream is a
// temporary, so it has closed by the end of its statement.
void file_write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Starts the coroutine on the io threads and blocks the caller until its result is there; an
// exception inside it is rethrown by get(). Call it only from a thread that does not run io
// itself, and only while another thread does, or the wait may never end.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> work) {
    return asio::co_spawn(io, std::move(work), asio::use_future).get();
}

// co_spawn wants a result it can make empty.
asio::awaitable<std::optional<core::Result<Json>>> action(std::shared_ptr<host::PluginRuntime> runtime) {
    auto sending = host::supervisor_cmd(std::move(runtime),
                                        core::action_command("bench", Json{{"id", "bump"}, {"value", nullptr}}));
    co_return co_await std::move(sending);
}

// The client is held by reference and must outlive the coroutine; run() sees to that by blocking
// until the end.
asio::awaitable<std::optional<core::Result<std::string>>> echo(host::SupervisorClient& client, std::uint16_t port,
                                                               std::string body) {
    auto asking = client.request(port, "token", http::verb::post, "/cmd", std::move(body), std::chrono::seconds(10));
    co_return co_await std::move(asking);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: bench_plugins <corvanta-plugins>\n");
        return 2;
    }
    ::setenv("CORVANTA_LUNE", argv[1], 1);
    host::log_init("warn", "1");
    platform::job_subreaper_enable();
    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u threads\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());

    const fs::path root = fs::temp_directory_path() / ("corvanta-bench-plugins-" + std::to_string(::getpid()));
    file_write(root / "installed/bench/plugin.json",
               R"({"id": "bench", "name": "Bench", "version": "1.0.0", "main": "init.luau", "apiVersion": 1,
                   "slot": "topbar"})");
    // The counter outlives the single action: the first one patches the label to "1" and returns
    // 1, the second gives 2. The patch names the id "count", which the render call has set up
    // before.
    file_write(root / "installed/bench/init.luau", R"(local clicks = 0
corvanta.render({ kind = "row", children = { { kind = "label", id = "count", text = "0" } } })
corvanta.onAction(function(action)
	clicks = clicks + 1
	corvanta.patch({ id = "count", text = tostring(clicks) })
	return { clicks = clicks }
end)
)");

    asio::io_context io;
    // Without the guard both threads could find no work and leave io.run() before the first
    // coroutine is spawned.
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&io] { io.run(); });
    asio::thread_pool blocking(2);

    // The job callback captures the pool by reference, so the pool has to outlive the runtime's
    // use of it. The last callback drops whatever Json it is handed.
    auto runtime = std::make_shared<host::PluginRuntime>(
        io.get_executor(), [&blocking](std::function<void()> job) { asio::post(blocking, std::move(job)); },
        std::make_shared<host::ChildWaiter>(), root, root / "installed", nullptr, [](Json) {});
    const auto started = run(io, host::runtime_start(runtime));
    int status = 0;
    // The start can succeed and still leave the runtime not alive; started then holds no error to
    // print, so the text is chosen here.
    if (!started || !runtime->alive) {
        std::printf("bench/plugins: the supervisor did not start: %s\n", started ? "no plugin loaded" : started.error().c_str());
        status = 1;
    } else {
        std::vector<double> trips;
        for (int i = 0; i < k_runs; ++i) {
            // The clock covers the hand-over to an io thread and the wake-up of this one. The
            // floor loop is timed the same way, so this cost is in both figures.
            const auto begun = Clock::now();
            const auto answer = run(io, action(runtime));
            trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
            if (!answer || !*answer) {
                std::printf("bench/plugins: an action failed: %s\n", answer ? (*answer).error().c_str() : "no answer");
                status = 1;
                break;
            }
        }

        // Port 0 lets the system choose a free one. The number has to be read before the acceptor
        // is moved into the coroutine.
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        const std::uint16_t echo_port = acceptor.local_endpoint().port();
        asio::co_spawn(io, bench::echo_accept(std::move(acceptor), R"({"ok":true,"data":{"clicks":1},"events":[]})"), asio::detached);
        host::SupervisorClient client(io.get_executor());
        // Built and dumped once outside the clock, whereas action() builds its command inside
        // every timed trip.
        const std::string body = core::action_command("bench", Json{{"id", "bump"}, {"value", nullptr}}).dump();
        std::vector<double> floors;
        for (int i = 0; i < k_runs; ++i) {
            const auto begun = Clock::now();
            const auto answer = run(io, echo(client, echo_port, body));
            floors.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
            if (!answer || !*answer) {
                status = 1;
                break;
            }
        }
        if (status == 0) {
            const auto trip = bench::spread_of(trips);
            const auto floor = bench::spread_of(floors);
            std::printf("plugins_action round trip, %d runs: p50 %.3f ms, p99 %.3f ms\n", k_runs, trip.p50, trip.p99);
            std::printf("floor, the same request to a bare Beast echo server: p50 %.3f ms, p99 %.3f ms\n", floor.p50,
                        floor.p99);
            // With medians of 0.9 ms and 0.3 ms this prints 3.00. The targets are only printed;
            // missing them does not change the exit status.
            std::printf("ratio p50 %.2f (target at most 3, and p50 under 5 ms)\n", trip.p50 / floor.p50);
        }
    }
    // Stopping needs the io threads, so it comes before io.stop(); afterwards nobody would
    // complete the future that run() waits on.
    run(io, host::supervisor_stop(runtime));
    work.reset();
    // Dropping the guard is not enough while the echo coroutine may still wait for connections;
    // stop() makes io.run() return regardless.
    io.stop();
    for (auto& thread : threads)
        thread.join();
    blocking.join();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
