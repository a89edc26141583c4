// The media endpoint's throughput and seek time over real loopback HTTP. A 1 GiB file of random
// bytes in the temporary folder is streamed whole by a plain socket client, beside a plain read of
// the same file (the floor) and beside the same bytes sent by a bare blocking sendfile loop to the
// same client (what loopback TCP itself allows), all in the same run; then many Range requests at
// random offsets on one keep-alive connection, their time to first body byte beside a pread of the
// same spans.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/media/media_request.hpp"
#include "bench/loopback_client.hpp"
#include "host/log/log.hpp"
#include "host/media/media_endpoint.hpp"
#include "platform/base/random.hpp"

using namespace corvanta;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Spread;
using bench::spread_of;

// Must stay a multiple of k_buffer: file_make writes whole buffers, here 1,024 of them, and the
// readers compare their totals with exactly this size.
constexpr std::uint64_t k_size = 1ull << 30;
constexpr std::size_t k_buffer = 1 << 20;
constexpr int k_rounds = 3;
constexpr int k_seeks = 2000;
constexpr std::size_t k_seek_span = 64 * 1024;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Returns true only when the whole file was written. The result of close counts too, because a
// write error may be reported only there.
bool file_make(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> chunk(k_buffer);
    for (std::uint64_t written = 0; written < k_size; written += chunk.size()) {
        platform::random_fill(chunk);
        // A short write is treated as a failure, not continued, so written can advance by whole
        // chunks.
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// The floor: every byte of the file read into one buffer, as any reader of it must.
double plain_read_seconds(const std::string& path) {
    // Allocated before the clock starts, so that only opening, reading and closing the file are
    // timed.
    std::vector<char> buffer(k_buffer);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += static_cast<std::uint64_t>(got);
    ::close(fd);
    const double took = seconds_since(start);
    // A wrong total is printed but the time is still returned, so the message is the one sign that
    // the figure is off.
    if (total != k_size)
        std::printf("bench/media: the plain read got %llu bytes\n", static_cast<unsigned long long>(total));
    return took;
}

// The transport's floor: no HTTP, no runtime, one thread pushing the file into an accepted socket.
double bare_socket_seconds(const std::string& path) {
    // Returns the seconds taken, or 0 when the setup failed or not every byte arrived; the caller
    // leaves a 0 out of its best time.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address goes in with port 0, so the system picks a free port, and getsockname writes
    // that port back into address for the connect below. Listening before the sender thread starts
    // lets the connect succeed even if accept has not been reached yet.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener);
        return 0;
    }
    // path is captured by reference, which holds because the thread is joined before this function
    // returns.
    std::thread sender([listener, &path] {
        const int peer = ::accept(listener, nullptr, nullptr);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        off_t offset = 0;
        // sendfile advances offset itself, so the loop needs no body; it ends at the full size, or
        // on an error or an early end of file. Closing peer afterwards is what makes the reader's
        // recv return 0 and leave its loop.
        while (offset < static_cast<off_t>(k_size) && ::sendfile(peer, fd, &offset, k_size - offset) > 0) {
        }
        ::close(fd);
        ::close(peer);
    });
    const int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::vector<char> buffer(k_buffer);
    // The clock starts before the connect, so the connection's set-up is part of this figure.
    const auto start = Clock::now();
    std::uint64_t total = 0;
    if (::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        for (ssize_t got; (got = ::recv(reader, buffer.data(), buffer.size(), 0)) > 0;)
            total += static_cast<std::uint64_t>(got);
    const double took = seconds_since(start);
    ::close(reader);
    sender.join();
    ::close(listener);
    return total == k_size ? took : 0;
}

// One connection carrying one request at a time: each send is followed by a receive that takes the
// whole answer, which leaves the stream at the start of the next one.
class Client {
public:
    explicit Client(std::uint16_t port) : m_port(port), m_socket(port), m_fd(m_socket.fd()) {}

    // An empty range leaves the header out and so asks for the whole file. The result of send_all
    // is not looked at; a request that could not be sent shows up as receive returning nothing.
    void send(const std::string& target, const std::string& range) {
        std::string text = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
        if (!range.empty())
            text += "Range: " + range + "\r\n";
        text += "\r\n";
        m_socket.send_all(text);
    }

    // Reads one answer and drops its body; the time its first body byte arrived (the head's end
    // when it has none), and the body's length. Nothing when the connection ended first.
    std::optional<std::pair<Clock::time_point, std::uint64_t>> receive() {
        std::string head;
        std::size_t end;
        // Searches again after each recv, since the blank line that ends the head may be split
        // between two reads. The last read may also bring in the start of the body.
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (got <= 0)
                return std::nullopt;
            head.append(m_buffer.data(), static_cast<std::size_t>(got));
        }
        const std::size_t length_at = head.find("Content-Length: ");
        // The comparison with end covers two cases at once: a header that is not there, as npos is
        // larger than any position, and a match that lies in the body. The 16 is the length of the
        // searched text, and stoull stops at the line end.
        const std::uint64_t length = length_at < end ? std::stoull(head.substr(length_at + 16)) : 0;
        // Body bytes that came with the head count as received. With 300 bytes read and the blank
        // line found at 196, 300 - 196 - 4 gives 100.
        std::uint64_t have = head.size() - end - 4;
        const auto first = Clock::now();
        while (have < length) {
            // Asks for no more than the rest of this body, so that the loop never takes bytes of a
            // following answer on the same connection.
            const ssize_t got = ::recv(m_fd, m_buffer.data(), std::min<std::uint64_t>(m_buffer.size(), length - have), 0);
            if (got <= 0)
                return std::nullopt;
            have += static_cast<std::uint64_t>(got);
        }
        return std::pair{first, length};
    }

private:
    std::uint16_t m_port;
    // Must be declared before m_fd, which is initialised from it. m_socket owns the descriptor and
    // closes it; m_fd is just a borrowed copy.
    bench::LoopbackSocket m_socket;
    int m_fd;
    std::vector<char> m_buffer = std::vector<char>(k_buffer);
};

}  // namespace

int main() {
    host::log_init("warn", "1");
    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u threads\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());

    // An empty TMPDIR is treated like an unset one, and both fall back to /tmp.
    const char* temp_env = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(temp_env && *temp_env ? temp_env : "/tmp") / ("corvanta-bench-media-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Symbolic links are resolved once here, so the scope and the request target are given the
    // same real path.
    const std::string path = std::filesystem::canonical(folder).string() + "/clip.mp4";
    if (!file_make(path)) {
        std::printf("bench/media: the 1 GiB file could not be written in %s\n", folder.c_str());
        return 1;
    }

    // The same runtime shape as the dashboard's: four workers, four blocking threads.
    boost::asio::io_context io;
    // Keeps io.run() from returning in the workers while there is nothing to do yet, as they start
    // before the endpoint does.
    auto guard = boost::asio::make_work_guard(io);
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&io] { io.run(); });
    boost::asio::thread_pool blocking(4);
    auto scope = std::make_shared<platform::AssetScope>();
    scope->allow(path);
    host::MediaEndpointStart start;
    start.scope = scope;
    // Refers to the local pool, so the pool has to outlive the endpoint's use of it; the shutdown
    // at the end of main stops the workers before it joins the pool.
    start.blocking = [&blocking](std::function<void()> work) { boost::asio::post(blocking, std::move(work)); };
    const auto address = host::media_endpoint_start(io, std::move(start));
    // Failures from here on set this instead of returning, so that the threads are still joined
    // and the 1 GiB file is still removed.
    int status = 0;
    if (!address) {
        std::printf("bench/media: the endpoint could not start\n");
        status = 1;
    } else {
        const std::string target = core::media_target_make(address->key, path) + "?v=1";
        (void)plain_read_seconds(path);  // both measurements start from a warm page cache
        // Larger than any real time, so that the first result replaces it. The best round is kept
        // because other load on the machine can only make a round slower.
        double floor = 1e9, bare = 1e9, served = 1e9;
        for (int round = 0; round < k_rounds; ++round) {
            floor = std::min(floor, plain_read_seconds(path));
            if (const double took = bare_socket_seconds(path); took > 0)
                bare = std::min(bare, took);
            // A new connection per round, made before the clock starts: unlike the bare socket
            // figure, this one leaves the connect out.
            Client client(address->port);
            const auto sent = Clock::now();
            client.send(target, "");
            const auto answer = client.receive();
            const double took = seconds_since(sent);
            // The length is the one the answer announced, and receive returns nothing if the body
            // ended early, so a match means that the full file came through.
            if (!answer || answer->second != k_size) {
                std::printf("bench/media: the whole file did not arrive\n");
                status = 1;
                break;
            }
            served = std::min(served, took);
        }
        const double gib = static_cast<double>(k_size) / (1ull << 30);
        std::printf("plain read of the 1 GiB file (floor), best of %d: %.2f GiB/s\n", k_rounds, gib / floor);
        std::printf("bare sendfile loop to a socket reader (loopback floor), best of %d: %.2f GiB/s\n", k_rounds,
                    gib / bare);
        std::printf("endpoint, whole file over loopback HTTP, best of %d: %.2f GiB/s\n", k_rounds, gib / served);
        // Times are divided floor by measured, which equals the ratio of the speeds: a floor of
        // 0.2 s against 0.25 s served gives 0.80.
        std::printf("ratio to the plain read %.2f (target at least 0.6); to the loopback floor %.2f\n", floor / served,
                    bare / served);

        // A fixed seed gives the same offsets in each run, so that results can be compared.
        std::mt19937_64 random(20261217);
        std::vector<std::uint64_t> offsets(k_seeks);
        // The modulus keeps a whole span inside the file: the largest offset is k_size -
        // k_seek_span - 1, and its span ends at byte k_size - 2. The same offsets serve the pread
        // loop and the Range requests.
        for (auto& offset : offsets)
            offset = random() % (k_size - k_seek_span);
        std::vector<double> seek_ms, pread_ms;
        std::vector<char> span(k_seek_span);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        for (std::uint64_t offset : offsets) {
            const auto before = Clock::now();
            if (::pread(fd, span.data(), span.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(span.size()))
                status = 1;
            pread_ms.push_back(seconds_since(before) * 1000);
        }
        ::close(fd);
        // Made once outside the loop, so that the seeks share a connection and none of them pays
        // for a connect.
        Client client(address->port);
        for (std::uint64_t offset : offsets) {
            const auto sent = Clock::now();
            // Both ends of a byte range are inclusive, hence the - 1: offset 1000 asks for
            // bytes=1000-66535, which is 65,536 bytes.
            client.send(target, "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + k_seek_span - 1));
            const auto answer = client.receive();
            if (!answer || answer->second != k_seek_span) {
                std::printf("bench/media: a range answer was short\n");
                status = 1;
                break;
            }
            // Counts up to the moment receive noted, so reading the rest of the body is not part
            // of the seek time.
            seek_ms.push_back(std::chrono::duration<double, std::milli>(answer->first - sent).count());
        }
        // A failed request breaks off the loop and leaves fewer samples; the percentiles are then
        // not printed, and spread_of never gets an empty list.
        if (seek_ms.size() == offsets.size()) {
            const Spread seeks = spread_of(seek_ms);
            const Spread preads = spread_of(pread_ms);
            std::printf("pread of 64 KiB at %d random offsets (floor): p50 %.3f ms, p99 %.3f ms\n", k_seeks, preads.p50,
                        preads.p99);
            std::printf("Range request, time to first body byte, keep-alive: p50 %.3f ms, p99 %.3f ms\n", seeks.p50,
                        seeks.p99);
            std::printf("ratio p50 %.1f (target: p99 under 20 ms)\n", seeks.p50 / preads.p50);
        }
    }
    // The order matters. stop() makes run() return even with operations still pending, such as a
    // waiting accept; the workers are joined next, so none of them can post more work when the
    // blocking pool is joined and finishes what it has.
    guard.reset();
    io.stop();
    for (auto& worker : workers)
        worker.join();
    blocking.join();
    // The overload with an error code does not throw, so a failed clean-up cannot change the
    // benchmark's result.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
