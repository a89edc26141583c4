// Plain blocking HTTP over loopback sockets, byte for byte as the test writes it, and the ports a
// test takes for itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanta::test {

// False once the peer stops taking bytes.
inline bool fd_send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (m_fd < 0)
            throw std::runtime_error("socket failed");
        // A server that never answers fails the test instead of hanging it.
        timeval patience{20, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    }
    ~Socket() { ::close(m_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }

    bool connect(std::uint16_t port) {
        sockaddr_in address = loopback(port);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // A port of the system's choosing, held while the socket lives.
    std::uint16_t listen_any() {
        sockaddr_in address = loopback(0);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 4) != 0)
            throw std::runtime_error("bind failed");
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    // Holds `port` as a listener that never accepts; false when something else holds it.
    bool listen_on(std::uint16_t port) {
        sockaddr_in address = loopback(port);
        return ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 1) == 0;
    }
    bool send_all(std::string_view bytes) { return fd_send_all(m_fd, bytes); }
    void finish_sending() { ::shutdown(m_fd, SHUT_WR); }
    // Whatever arrives until the peer closes (or a read fails).
    std::string read_all() {
        std::string got;
        char buffer[65536];
        for (;;) {
            const ssize_t read = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (read <= 0)
                return got;
            got.append(buffer, static_cast<std::size_t>(read));
        }
    }
    // Reads until `text` has appeared `count` times in what was read since the last call.
    bool read_until_count(std::string_view text, std::size_t count) {
        std::size_t seen = 0;
        char buffer[65536];
        while (seen < count) {
            const ssize_t read = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (read <= 0)
                return false;
            m_pending.append(buffer, static_cast<std::size_t>(read));
            for (std::size_t at; (at = m_pending.find(text)) != std::string::npos;) {
                ++seen;
                m_pending.erase(0, at + text.size());
            }
        }
        return true;
    }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    int m_fd;
    std::string m_pending;
};

// A port that was free a moment ago; the system hands out another each time.
inline std::uint16_t port_free() {
    Socket probe;
    return probe.listen_any();
}

// One request on a connection of its own; the whole answer up to the server's close.
inline std::string http_exchange(std::uint16_t port, std::string_view request) {
    Socket socket;
    if (!socket.connect(port))
        return "<no connection>";
    socket.send_all(request);
    socket.finish_sending();
    return socket.read_all();
}

inline int http_status(std::string_view answer) {
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12)
        return 0;
    return std::stoi(std::string(answer.substr(9, 3)));
}

inline std::string http_body(std::string_view answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string() : std::string(answer.substr(end + 4));
}

}  // namespace corvanta::test
