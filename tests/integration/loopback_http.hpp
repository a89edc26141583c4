// A small HTTP/1.1 server on 127.0.0.1 that the test owns: one thread per connection, one request
// per connection, every request recorded before its handler answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta::test {

// Runs a real listener on a free loopback port and passes each parsed request to the test's
// handler. An acceptor thread starts a thread per connection; that thread reads an HttpSeen, adds
// it to the shared list under the lock, wakes wait_seen and only then calls the handler with an
// HttpReply for the socket. A test can therefore look at a request while its answer is still under
// way. The destructor ends the acceptor first and then joins the connections, so a handler that
// does not return holds up the end of the test.
struct HttpSeen {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Names are compared without regard to ASCII case, and the first of several wins. A header
    // that is there but empty gives an empty string, not nullopt.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers)
            if (core::ascii_equal_folded(key, name))
                return value;
        return std::nullopt;
    }
    // Shows repeats that header() would hide, for checks that a header was sent exactly once.
    std::size_t header_count(std::string_view name) const {
        std::size_t count = 0;
        for (const auto& header : headers)
            count += core::ascii_equal_folded(header.first, name) ? 1 : 0;
        return count;
    }
};

// status is code and reason together, such as "200 OK". Each extra header must bring its own line
// end, as the text is put in unchanged. The length is counted in bytes: the body "hi" gives 2.
inline std::string http_answer(std::string_view status, std::string_view body, std::string_view extra_headers = "") {
    return fmt::format("HTTP/1.1 {}\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}", status, extra_headers,
                       body.size(), body);
}

// Borrows the socket for the length of the handler call; serve() closes it afterwards, so a reply
// must not be kept.
class HttpReply {
public:
    explicit HttpReply(int fd) : m_fd(fd) {}
    bool send(std::string_view bytes) { return fd_send_all(m_fd, bytes); }
    // Keeps sending until the client goes away.
    void send_forever(std::string_view bytes) {
        while (send(bytes)) {
        }
    }
    // Blocks until the client hangs up (or the patience of the socket runs out).
    void hold() {
        char byte;
        // What the client sends is thrown away. 0 means it hung up; a negative result is an error
        // or the receive timeout.
        while (::recv(m_fd, &byte, 1, 0) > 0) {
        }
    }

private:
    int m_fd;
};

class LoopbackHttp {
public:
    using Handler = std::function<void(const HttpSeen&, HttpReply&)>;
    // Serves twice: as the send and receive timeout of a connection and as the longest wait in
    // wait_seen.
    static inline const std::chrono::seconds k_patience = ceiling(std::chrono::seconds(20));

    explicit LoopbackHttp(Handler handler) : m_handler(std::move(handler)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which asks the kernel for a free one; getsockname below finds out
        // which it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("listen failed");
        m_port = ntohs(address.sin_port);
        // Started last, when the socket is listening and every member exists. The lock and the
        // list are declared after the thread, so starting it in the initialiser list would be too
        // early.
        m_acceptor = std::thread([this] { accept_loop(); });
    }
    ~LoopbackHttp() {
        ::shutdown(m_listener, SHUT_RDWR);
        // The shutdown above makes the blocked accept4 fail, which ends the loop. After this join
        // nobody adds to m_connections, so the list can be walked without a lock, and the
        // descriptor is closed when no one is using it.
        m_acceptor.join();
        ::close(m_listener);
        for (std::thread& connection : m_connections)
            connection.join();
    }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    std::string base() const { return fmt::format("http://127.0.0.1:{}", m_port); }
    std::uint16_t port() const { return m_port; }
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
        return fmt::format("http://{}:{}{}", host, m_port, path);
    }
    // Returns a copy, since connection threads may add to the list as soon as the lock is
    // released.
    std::vector<HttpSeen> seen() const {
        std::lock_guard guard(m_lock);
        return m_seen;
    }
    // count is the total since the server started, not the number of new requests. The result is
    // false if it is not reached in time.
    bool wait_seen(std::size_t count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, k_patience, [&] { return m_seen.size() >= count; });
    }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // These two concern a single attempt, so the loop goes on. Other errors end it,
                // including the one that follows the destructor's shutdown.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        timeval patience{static_cast<time_t>(k_patience.count()), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        // A client that leaves or stalls before its request is complete is neither recorded nor
        // answered.
        if (auto request = read_request(fd)) {
            {
                std::lock_guard guard(m_lock);
                // The lock is held for this step alone, so a handler may call seen() itself
                // without blocking.
                m_seen.push_back(*request);
            }
            m_changed.notify_all();
            HttpReply reply(fd);
            m_handler(*request, reply);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    static std::optional<HttpSeen> read_request(int fd) {
        std::string got;
        char buffer[65536];
        std::size_t head_end = std::string::npos;
        while ((head_end = got.find("\r\n\r\n")) == std::string::npos) {
            // The head may arrive in pieces split at any byte, so the search above is repeated
            // after every read.
            const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
            if (read <= 0)
                return std::nullopt;
            got.append(buffer, static_cast<std::size_t>(read));
        }
        HttpSeen seen;
        // Keeps the line end of the last header, so every line in the loop below ends the same way
        // and the view runs empty exactly at the end.
        std::string_view head(got.data(), head_end + 2);
        const auto line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        seen.method = std::string(request_line.substr(0, request_line.find(' ')));
        // For "GET /a HTTP/1.1" the method is GET; dropping 3 + 1 characters leaves "/a HTTP/1.1",
        // whose first word is the target.
        request_line.remove_prefix(seen.method.size() + 1);
        seen.target = std::string(request_line.substr(0, request_line.find(' ')));
        head.remove_prefix(line_end + 2);
        while (!head.empty()) {
            const auto end = head.find("\r\n");
            const std::string_view line = head.substr(0, end);
            const auto colon = line.find(':');
            std::string_view value = line.substr(colon + 1);
            while (value.starts_with(' '))
                value.remove_prefix(1);
            seen.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            head.remove_prefix(end + 2);
        }
        // The reads above may already have taken part of the body; those bytes must not be lost.
        seen.body = got.substr(head_end + 4);
        // Without a Content-Length the body counts as zero bytes long, and nothing more is read.
        const std::size_t length = std::stoul(seen.header("content-length").value_or("0"));
        while (seen.body.size() < length) {
            const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
            if (read <= 0)
                return std::nullopt;
            seen.body.append(buffer, static_cast<std::size_t>(read));
        }
        return seen;
    }

    Handler m_handler;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
    // mutable so that seen() can lock it while being const.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<HttpSeen> m_seen;
};

}  // namespace corvanta::test
