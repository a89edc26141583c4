// The Studio link's round trip: a command put to a session whose poll is parked, delivered, its
// result posted and the answer back with the caller, over real loopback HTTP. Beside it the floor
// measured in the same run: two sequential requests to a bare Beast echo server, the two HTTP
// exchanges a round trip cannot do without. Then what fifty parked sessions cost while they wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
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
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "host/log/log.hpp"
#include "host/studio/link_server.hpp"

using namespace corvanta;
using Clock = std::chrono::steady_clock;
using core::Json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

using bench::Spread;
using bench::spread_of;

// main() gives the link this token and Client sends it with every request, so both sides have to
// use the one constant.
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr int k_runs = 1000;

// A blocking keep-alive HTTP/1.1 client: one request at a time, answers read by Content-Length.
class Client {
public:
    explicit Client(std::uint16_t port) : m_port(port), m_socket(port), m_fd(m_socket.fd()) {}

    // Sends without waiting for the answer. exchange() reads it at once, while main() leaves fifty
    // polls open by sending alone. Content-Length is written only for a body, so a GET ends at the
    // blank line.
    void send(const std::string& method, const std::string& target, const std::string& body = {}) {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                           "\r\nX-Corvanta-Token: " + k_token + "\r\n";
        if (!body.empty())
            text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + body;
        m_socket.send_all(text);
    }
    // The body of the next answer; empty when the connection ended.
    std::string receive() {
        // Looks at the bytes already held before it reads more, since one recv may bring part of
        // an answer or more than one.
        for (;;) {
            const std::size_t end = m_pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                // A missing header gives npos, and a match inside the body lies past end; both
                // count as length 0. For "HTTP/1.1 200 OK", "Content-Length: 2" and the body "{}",
                // length_at is 17, the digit is at 33 and end is 34, so 34 + 4 + 2 = 40 bytes are
                // needed.
                const std::size_t length_at = m_pending.find("Content-Length: ");
                const std::size_t length = length_at < end ? std::stoul(m_pending.substr(length_at + 16)) : 0;
                if (m_pending.size() >= end + 4 + length) {
                    std::string body = m_pending.substr(end + 4, length);
                    m_pending.erase(0, end + 4 + length);
                    return body;
                }
            }
            char chunk[65536];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return {};
            m_pending.append(chunk, static_cast<std::size_t>(got));
        }
    }
    std::string exchange(const std::string& method, const std::string& target, const std::string& body = {}) {
        send(method, target, body);
        return receive();
    }

private:
    std::uint16_t m_port;
    // Must stay above m_fd, which is initialised from it: members are set up in the order of their
    // declaration.
    bench::LoopbackSocket m_socket;
    int m_fd;
    std::string m_pending;
};

// Binds to port 0, so the system picks a port, and reads the number back with getsockname. The
// probe is closed again because the link has to bind that port itself.
std::uint16_t port_free() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
}

// The map is shared with the link on the io threads, so it is read under its lock. An unknown id
// counts as not parked.
bool parked(host::StudioLink& link, const std::string& id) {
    std::lock_guard guard(link.sessions_lock);
    const auto found = link.sessions.find(id);
    return found != link.sessions.end() && found->second.parked != nullptr;
}

// Spins without a time limit, so call it only for a session whose poll is on its way.
void wait_parked(host::StudioLink& link, const std::string& id) {
    while (!parked(link, id))
        std::this_thread::yield();
}

// A plugin that answers every command at once: polls on one connection, posts results on another.
void plugin_run(std::uint16_t port, std::string session, std::atomic<bool>& stop) {
    Client polls(port);
    Client events(port);
    while (!stop) {
        // Parsing without exceptions turns an empty or broken answer into a value that is no
        // object, so a closed connection ends the thread in the next test.
        const Json answer = Json::parse(polls.exchange("GET", "/studio/poll?session=" + session + "&wait=24"), nullptr, false);
        if (!answer.is_object() || answer.contains("stale"))
            return;
        // The id ties the result to its command, and the arguments go back as the value: run 7 has
        // {"n":7} posted for it. With no commands in the answer the loop does nothing and the next
        // poll starts.
        for (const Json& command : answer.value("commands", Json::array()))
            events.exchange("POST", "/studio/event",
                            Json{{"session", session}, {"kind", "result"}, {"id", command["id"]}, {"ok", true},
                                 {"value", command["args"]}}.dump());
    }
}

// User plus system time of the whole process, so the link's threads and this bench's own are both
// in it. 1 s and 500,000 µs of user time with 250,000 µs of system time make 1.75.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    host::log_init("warn", "1");
    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u threads\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());

    asio::io_context io;
    // Keeps both threads inside io.run() during the stretches when no operation is pending.
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&io] { io.run(); });

    host::StudioLinkServe serve;
    serve.token = k_token;
    serve.ports = {port_free()};
    const auto handle = host::studio_link_serve(io, std::move(serve));
    if (!handle) {
        std::printf("bench/studio_link: the link could not bind a port\n");
        return 1;
    }
    const std::uint16_t port = handle->port;

    // The round trip.
    const std::string session = Json::parse(Client(port).exchange("POST", "/studio/hello", R"({"protocol":2})"))["session"];
    std::atomic<bool> stop{false};
    std::thread plugin([&] { plugin_run(port, session, stop); });
    std::vector<double> trips;
    // Counting from -50 gives 1050 passes, of which 1000 are kept.
    for (int run = -50; run < k_runs; ++run) {
        // Done before the clock starts, so the trip is one to a waiting poll and leaves out the
        // plugin's way back to it.
        wait_parked(*handle->link, session);
        // The completion handler writes to this local by reference, so the loop body must not be
        // left before get() has returned.
        std::promise<Json> answered;
        const auto started = Clock::now();
        asio::co_spawn(io, host::studio_request(handle->link, session, "echo", Json{{"n", run}}, std::chrono::seconds(15)),
                       [&answered](std::exception_ptr, Json value) { answered.set_value(std::move(value)); });
        const Json answer = answered.get_future().get();
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (answer.value("ok", false) != true) {
            std::printf("bench/studio_link: a command failed: %s\n", answer.dump().c_str());
            return 1;
        }
        if (run >= 0)  // the first fifty warm the connections up
            trips.push_back(took);
    }
    stop = true;
    wait_parked(*handle->link, session);
    {
        // Wakes the plugin's last poll, which then sees `stop`.
        std::promise<Json> last;
        asio::co_spawn(io, host::studio_request(handle->link, session, "echo", Json::object(), std::chrono::seconds(5)),
                       [&last](std::exception_ptr, Json value) { last.set_value(std::move(value)); });
        last.get_future().get();
    }
    plugin.join();

    // The floor: two sequential exchanges with a bare Beast echo server on the same runtime.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    const std::uint16_t echo_port = acceptor.local_endpoint().port();
    asio::co_spawn(io, bench::echo_accept(std::move(acceptor)), asio::detached);
    std::vector<double> floors;
    {
        Client echo(echo_port);
        for (int run = -50; run < k_runs; ++run) {
            const auto started = Clock::now();
            echo.exchange("GET", "/poll");
            echo.exchange("POST", "/event", R"({"kind":"result","ok":true})");
            const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            if (run >= 0)
                floors.push_back(took);
        }
    }

    const Spread trip = spread_of(trips);
    const Spread floor = spread_of(floors);
    std::printf("round trip (command -> parked poll -> result -> answer), %d runs: p50 %.3f ms, p99 %.3f ms\n", k_runs,
                trip.p50, trip.p99);
    std::printf("floor, two sequential requests to a bare Beast echo server: p50 %.3f ms, p99 %.3f ms\n", floor.p50,
                floor.p99);
    std::printf("ratio p50 %.2f (target at most 3, and p50 under 3 ms)\n", trip.p50 / floor.p50);

    // Fifty sessions with a poll parked each, doing nothing for five seconds.
    std::vector<std::unique_ptr<Client>> polls;
    std::vector<std::string> ids;
    for (int at = 0; at < 50; ++at) {
        // Used for the hello alone and closed at the end of the turn, leaving one connection per
        // session.
        Client hello(port);
        const std::string id = Json::parse(hello.exchange("POST", "/studio/hello", R"({"protocol":2})"))["session"];
        polls.push_back(std::make_unique<Client>(port));
        // The first poll carries "capabilities"; its answer is left out, as an older plugin does.
        polls.back()->exchange("GET", "/studio/poll?session=" + id + "&wait=24");
        // Sent and not read: this poll is to stay open in the link.
        polls.back()->send("GET", "/studio/poll?session=" + id + "&wait=24");
        ids.push_back(id);
    }
    // The measuring starts only when all fifty are parked, so that setting them up is not counted.
    for (const std::string& id : ids)
        wait_parked(*handle->link, id);
    const double cpu_before = cpu_seconds();
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    // 0.02 s of processor time over 5.0 s prints 0.400 %.
    std::printf("50 parked sessions: %.3f %% of a core over %.1f s (target under 1 %%)\n", cpu / wall * 100, wall);

    // Closes the fifty connections while the io threads still run; only then is io stopped and the
    // threads joined, since io has to outlive them.
    polls.clear();
    work.reset();
    io.stop();
    for (auto& thread : threads)
        thread.join();
    return 0;
}
