// The loopback media endpoint on real sockets: ranges answered byte for byte, every refusal, a
// file swapped for a link after it was admitted, long bodies streamed to a slow reader, and the
// connections it closes by itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/media/media_request.hpp"
#include "host/log/log.hpp"
#include "host/media/media_endpoint.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

namespace {
namespace media_endpoint_test {

// Bytes that differ at every offset a test looks at.
std::string pattern_bytes(std::size_t size) {
    // A xorshift generator with a fixed start, so the same size gives the same bytes in every
    // call, and a shorter result is the beginning of a longer one. Tests rely on this to rebuild a
    // file's expected content instead of reading it back.
    std::string bytes(size, '\0');
    // The start must not be zero: shifts and exclusive-ors of zero stay zero, and every byte would
    // be the same.
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// Looks in the head alone, so bytes of the body cannot match. The name is compared with its case,
// and the first field of that name wins.
std::string header_of(std::string_view answer, std::string_view name) {
    const std::string head(answer.substr(0, answer.find("\r\n\r\n")));
    // The line break in front ties the match to the start of a line: asking for "Range" does not
    // find "Content-Range".
    const std::string wanted = "\r\n" + std::string(name) + ": ";
    const std::size_t at = head.find(wanted);
    if (at == std::string::npos)
        return "<none>";
    const std::size_t start = at + wanted.size();
    // The last field has no line break after it, because the head was cut before the blank line.
    // find then returns npos, the length becomes huge, and substr stops at the end of the head.
    return head.substr(start, head.find("\r\n", start) - start);
}

// Small, so that the endpoint finds the socket full long before the body is sent.
void receive_buffer_shrink(test::Socket& socket) {
    // Callers do this before connecting, as the window offered to the other side is settled during
    // the handshake.
    int size = 16 * 1024;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// The port the kernel picked for the client, which is the remote port in the endpoint's row of the
// TCP table.
std::uint16_t local_port(const test::Socket& socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Whether the endpoint's end of the connection from `peer` is still established, as the kernel's
// table of TCP sockets shows it.
bool server_side_open(std::uint16_t port, std::uint16_t peer) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    // Sixteen bytes leave room for the 15 characters sscanf may store and the closing zero.
    char local[16], remote[16];
    while (std::getline(table, line)) {
        // The table writes ports and states in hexadecimal, hence %x: port 8080 stands there as
        // 1F90. The row number is skipped with %*d and not counted, so a complete row gives five
        // conversions.
        unsigned state = 0;
        unsigned local_port = 0, remote_port = 0;
        if (std::sscanf(line.c_str(), " %*d: %15[0-9A-Fa-f]:%x %15[0-9A-Fa-f]:%x %x", local, &local_port, remote,
                        &remote_port, &state) != 5)
            continue;
        // Both ends of a loopback connection are in this table. The client's own row has the two
        // ports the other way round and does not match. State 01 is established; once the endpoint
        // closes its side the row changes state or disappears, and both give false.
        if (local_port == port && remote_port == peer)
            return state == 0x01;
    }
    return false;
}

// Two threads run the endpoint's io_context and a separate pool takes its blocking work, while the
// test thread acts as the client over plain sockets. A test may start several endpoints; they
// share the context, the pool and the scope.
class MediaEndpointTest : public ::testing::Test {
protected:
    MediaEndpointTest() {
        host::log_init("info", "1");
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { io.run(); });
        // The path is resolved first because the endpoint refuses a path that leads through a
        // link, and the temporary folder may itself lie behind one.
        clip = std::filesystem::canonical(temp.path()).string() + "/clips/clip.wav";
        test::file_write(clip, pattern_bytes(1000));
        // Admits this one file and not its folder: another file beside it is answered with 404.
        scope->allow(clip);
    }
    ~MediaEndpointTest() override {
        // The io threads are stopped and joined first, since they are the ones that hand work to
        // the pool. The pool's join then waits for what was already posted, while the members that
        // work may use still exist.
        guard.reset();
        io.stop();
        for (auto& thread : threads)
            thread.join();
        blocking.join();
    }

    // The default limits are long enough to stay out of the way; the tests of closing connections
    // pass 300ms for the one they measure.
    host::MediaEndpointAddress start(std::chrono::milliseconds idle = 10s, std::chrono::milliseconds stall = 60s) {
        host::MediaEndpointStart options;
        options.scope = scope;
        // Moves the work off the io threads, so that a slow file operation does not hold up other
        // connections.
        options.blocking = [this](std::function<void()> work) { boost::asio::post(blocking, std::move(work)); };
        options.idle = idle;
        options.stall = stall;
        auto address = host::media_endpoint_start(io, std::move(options));
        // Thrown rather than expected, because a test cannot go on without an address.
        if (!address)
            throw std::runtime_error("the media endpoint did not start");
        return *address;
    }

    // Each line in `extra` must bring its own CR LF, as it is put between Host and Connection
    // unchanged. A key given here replaces the endpoint's own, which is how the wrong and
    // shortened keys are sent. "Connection: close" lets a client read to the end of the stream.
    static std::string request(const host::MediaEndpointAddress& at, const std::string& path, std::string extra = {},
                               std::string method = "GET", std::optional<std::string> key = std::nullopt) {
        return method + " " + core::media_target_make(key.value_or(at.key), path) + "?v=1712345678901 HTTP/1.1\r\n" +
               "Host: 127.0.0.1:" + std::to_string(at.port) + "\r\n" + extra + "Connection: close\r\n\r\n";
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> threads;
    boost::asio::thread_pool blocking{2};
    test::TempFolder temp;
    // Shared with the endpoints, so a file allowed after start() can be requested at once, as the
    // tests with long files do.
    std::shared_ptr<platform::AssetScope> scope = std::make_shared<platform::AssetScope>();
    std::string clip;
};

// Both endpoints are up at the same time, so the two ports must differ. A key is 48 hexadecimal
// digits, which is 24 bytes.
TEST_F(MediaEndpointTest, AddressIsLoopbackWithAFreshKey) {
    const auto first = start();
    const auto second = start();
    EXPECT_NE(first.port, 0);
    EXPECT_NE(first.port, second.port);
    EXPECT_EQ(first.key.size(), 48u);
    EXPECT_EQ(first.key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first.key, second.key);
    EXPECT_EQ(first.base(), "http://127.0.0.1:" + std::to_string(first.port) + "/" + first.key);
}

TEST_F(MediaEndpointTest, RangesWholeFilesAndHeads) {
    const auto at = start();
    const std::string bytes = pattern_bytes(1000);

    // Both ends of a range count, so 10-19 is ten bytes, the same as substr(10, 10).
    const std::string part = test::http_exchange(at.port, request(at, clip, "Range: bytes=10-19\r\n"));
    EXPECT_EQ(test::http_status(part), 206) << part.substr(0, 300);
    EXPECT_EQ(test::http_body(part), bytes.substr(10, 10));
    EXPECT_EQ(header_of(part, "Content-Range"), "bytes 10-19/1000");
    EXPECT_EQ(header_of(part, "Content-Length"), "10");
    EXPECT_EQ(header_of(part, "Content-Type"), "audio/wav");
    EXPECT_EQ(header_of(part, "Accept-Ranges"), "bytes");
    EXPECT_EQ(header_of(part, "X-Content-Type-Options"), "nosniff");
    // Content-Type leads, in the order the scheme's answers use too.
    EXPECT_LT(part.find("Content-Type:"), part.find("Accept-Ranges:"));
    EXPECT_LT(part.find("Content-Length:"), part.find("Content-Range:"));

    // A range without a start asks for the last bytes: five of 1000 begin at offset 995.
    const std::string tail = test::http_exchange(at.port, request(at, clip, "Range: bytes=-5\r\n"));
    EXPECT_EQ(test::http_status(tail), 206);
    EXPECT_EQ(test::http_body(tail), bytes.substr(995));

    const std::string whole = test::http_exchange(at.port, request(at, clip));
    EXPECT_EQ(test::http_status(whole), 200);
    EXPECT_EQ(test::http_body(whole), bytes);
    EXPECT_EQ(header_of(whole, "Content-Range"), "<none>");

    // Several ranges, also as repeated fields, get the whole file.
    const std::string several =
        test::http_exchange(at.port, request(at, clip, "Range: bytes=0-1\r\nRange: bytes=5-6\r\n"));
    EXPECT_EQ(test::http_status(several), 200);
    EXPECT_EQ(test::http_body(several).size(), 1000u);

    // HEAD gets the status and fields a GET would get, including the length of the part, 1000 -
    // 100 = 900, but no body.
    const std::string head = test::http_exchange(at.port, request(at, clip, "Range: bytes=100-\r\n", "HEAD"));
    EXPECT_EQ(test::http_status(head), 206);
    EXPECT_EQ(header_of(head, "Content-Length"), "900");
    EXPECT_EQ(header_of(head, "Content-Range"), "bytes 100-999/1000");
    EXPECT_EQ(test::http_body(head), "");

    // The last offset is 999, so 1000 is the first one past the end; 5-2 runs backwards, and -0
    // asks for no bytes. Each is refused with the file's size in Content-Range, so a client can
    // ask again properly.
    for (const char* past : {"bytes=1000-", "bytes=5-2", "bytes=-0"}) {
        const std::string answer = test::http_exchange(at.port, request(at, clip, std::string("Range: ") + past + "\r\n"));
        EXPECT_EQ(test::http_status(answer), 416) << past;
        EXPECT_EQ(header_of(answer, "Content-Range"), "bytes */1000") << past;
        EXPECT_EQ(test::http_body(answer), "") << past;
    }
}

TEST_F(MediaEndpointTest, RefusalsSayNothingOfWhy) {
    const auto at = start();
    const std::string unscoped = std::filesystem::canonical(temp.path()).string() + "/clips/other.wav";
    test::file_write(unscoped, "not admitted");
    std::string wrong_key = at.key;
    // One digit changes and the result stays a 48-digit hexadecimal key, so neither length nor
    // alphabet gives it away and the comparison has to reach the last character.
    wrong_key.back() = wrong_key.back() == '0' ? '1' : '0';
    const std::string port = std::to_string(at.port);
    // Leaves the Host line to the caller, so that it can be wrong or absent while the key and the
    // path are right.
    const auto raw = [&](std::string host_line) {
        return "GET " + core::media_target_make(at.key, clip) + " HTTP/1.1\r\n" + host_line + "Connection: close\r\n\r\n";
    };
    struct Case {
        const char* why;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"a file not in the scope", request(at, unscoped), 404},
        {"a folder of the scope's file", request(at, std::filesystem::path(clip).parent_path().string()), 404},
        {"a wrong key", request(at, clip, {}, "GET", wrong_key), 404},
        {"a shorter key", request(at, clip, {}, "GET", at.key.substr(0, 47)), 404},
        {"no key", "GET /" + core::media_target_make("", clip).substr(2) + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                       "\r\nConnection: close\r\n\r\n", 404},
        {"an Origin", request(at, clip, "Origin: corvanta://localhost\r\n"), 403},
        {"an empty Origin", request(at, clip, "Origin: null\r\n"), 403},
        {"localhost", raw("Host: localhost:" + port + "\r\n"), 403},
        {"another port", raw("Host: 127.0.0.1:" + std::to_string(at.port + 1) + "\r\n"), 403},
        {"a foreign host", raw("Host: media.example:" + port + "\r\n"), 403},
        {"no Host", raw(""), 403},
        {"POST", request(at, clip, {}, "POST"), 405},
        {"PUT", request(at, clip, {}, "PUT"), 405},
        {"a body", request(at, clip, "Content-Length: 3\r\n") + "abc", 400},
    };
    for (const Case& one : cases) {
        const std::string answer = test::http_exchange(at.port, one.request);
        EXPECT_EQ(test::http_status(answer), one.status) << one.why << "\n" << answer.substr(0, 200);
        EXPECT_EQ(test::http_body(answer), "") << one.why;
        if (one.status == 405)
            EXPECT_EQ(header_of(answer, "Allow"), "GET, HEAD");
    }
}

// The scope admitted the path of the clip while it was a plain file. Each step then changes what
// is found at that path and leaves the scope alone, so the endpoint has to notice when it opens
// the file.
TEST_F(MediaEndpointTest, AFileSwappedForALinkIsNotServed) {
    const auto at = start();
    const std::filesystem::path base = std::filesystem::canonical(temp.path());
    test::file_write(base / "secret" / "key.wav", "private bytes");

    // The scope's file itself replaced by a link.
    std::filesystem::remove(clip);
    // The link leads to a file that exists and can be read, so the 404 comes from the link and not
    // from a missing target.
    std::filesystem::create_symlink(base / "secret" / "key.wav", clip);
    EXPECT_EQ(test::http_status(test::http_exchange(at.port, request(at, clip))), 404);

    // A folder on the way replaced by a link to a folder holding a file of the same name.
    std::filesystem::remove(clip);
    std::filesystem::rename(base / "clips", base / "clips-old");
    std::filesystem::create_directories(base / "elsewhere");
    test::file_write(base / "elsewhere" / "clip.wav", "other bytes");
    // Here the last part of the path is an ordinary file and one of its folders is the link. A
    // check of the last part alone would let it through.
    std::filesystem::create_directory_symlink(base / "elsewhere", base / "clips");
    EXPECT_EQ(test::http_status(test::http_exchange(at.port, request(at, clip))), 404);

    // Neither a FIFO in its place.
    std::filesystem::remove(base / "clips");
    std::filesystem::create_directories(base / "clips");
    // Opening a FIFO for reading normally blocks until a writer comes. There is none here, so an
    // endpoint that simply opened it would hang instead of answering.
    ASSERT_EQ(::mkfifo(clip.c_str(), 0600), 0);
    EXPECT_EQ(test::http_status(test::http_exchange(at.port, request(at, clip))), 404);

    // The file back as itself is served again.
    std::filesystem::remove(clip);
    // A new file at the old path needs no second allow(): the scope goes by path, not by the
    // particular file once admitted.
    test::file_write(clip, "back");
    const std::string answer = test::http_exchange(at.port, request(at, clip));
    EXPECT_EQ(test::http_status(answer), 200);
    EXPECT_EQ(test::http_body(answer), "back");
}

TEST_F(MediaEndpointTest, LongBodiesStreamWholeToASlowReader) {
    const auto at = start();
    const std::string video = std::filesystem::canonical(temp.path()).string() + "/long.mp4";
    // The odd 17 bytes and the range from offset 3 keep the body from fitting a round block size:
    // 20971537 bytes in the file, 20971534 in the answer. A lost or repeated piece at a block's
    // edge would show in the comparison.
    const std::string bytes = pattern_bytes(20 * 1024 * 1024 + 17);
    test::file_write(video, bytes);
    scope->allow(video);

    test::Socket socket;
    receive_buffer_shrink(socket);
    ASSERT_TRUE(socket.connect(at.port));
    ASSERT_TRUE(socket.send_all(request(at, video, "Range: bytes=3-\r\n")));
    const std::string answer = socket.read_all();
    EXPECT_EQ(test::http_status(answer), 206);
    EXPECT_EQ(header_of(answer, "Content-Type"), "video/mp4");
    const std::string body = test::http_body(answer);
    ASSERT_EQ(body.size(), bytes.size() - 3);
    // Compared inside EXPECT_TRUE so that a failure does not print some 20 MiB twice.
    EXPECT_TRUE(body == bytes.substr(3));
}

TEST_F(MediaEndpointTest, KeepAliveThenIdleConnectionsClose) {
    const auto at = start(300ms);
    test::Socket socket;
    ASSERT_TRUE(socket.connect(at.port));
    std::string two;
    for (const char* range : {"bytes=0-3", "bytes=4-7"}) {
        // Written out here because request() adds "Connection: close", which would end the
        // connection after the first answer. HTTP/1.1 keeps it open when nothing is said.
        two += "GET " + core::media_target_make(at.key, clip) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
               std::to_string(at.port) + "\r\nRange: " + range + "\r\n\r\n";
    }
    // Two requests in one write: both are answered on the one connection, which then stays open
    // until it has been idle for the endpoint's time.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(socket.send_all(two));
    const std::string answers = socket.read_all();
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_NE(answers.find("Content-Range: bytes 0-3/1000"), std::string::npos) << answers.substr(0, 300);
    EXPECT_NE(answers.find("Content-Range: bytes 4-7/1000"), std::string::npos) << answers.substr(0, 300);
    EXPECT_GE(closed - sent, 300ms);
    EXPECT_LT(closed - sent, test::ceiling(10s));

    // A connection that never sends a request is closed too.
    test::Socket silent;
    ASSERT_TRUE(silent.connect(at.port));
    // The close comes without any bytes, not even an error status.
    EXPECT_EQ(silent.read_all(), "");
}

TEST_F(MediaEndpointTest, AReaderThatStopsIsCutOff) {
    // The idle limit stays at 10 seconds, so the 300ms stall limit is the one under test.
    const auto at = start(10s, 300ms);
    const std::string video = std::filesystem::canonical(temp.path()).string() + "/stuck.webm";
    // 64 MiB is far more than the sockets' buffers take in, so the endpoint is left with bytes it
    // cannot send once the client stops reading.
    const std::string bytes = pattern_bytes(64 * 1024 * 1024);
    test::file_write(video, bytes);
    scope->allow(video);

    test::Socket socket;
    receive_buffer_shrink(socket);
    ASSERT_TRUE(socket.connect(at.port));
    ASSERT_TRUE(socket.send_all(request(at, video)));
    // Nothing is read until the endpoint has closed its side (its FIN waits behind the bytes in
    // flight); then those arrive, and the connection ends short of the whole file.
    const auto until = std::chrono::steady_clock::now() + test::ceiling(20s);
    // The kernel's table is polled because reading from the socket would make room and let the
    // transfer move on. The time limit ends the loop if the endpoint does not close, and the
    // assertion after it then fails.
    while (server_side_open(at.port, local_port(socket)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(server_side_open(at.port, local_port(socket)));
    const std::string answer = socket.read_all();
    EXPECT_EQ(test::http_status(answer), 200);
    // The status is 200 because the head went out before the stall; the short body is what shows
    // the cut.
    EXPECT_LT(test::http_body(answer).size(), bytes.size());
}

}  // namespace media_endpoint_test
}  // namespace
