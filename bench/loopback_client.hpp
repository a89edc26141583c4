// What the loopback benchmarks share: a blocking TCP connection to 127.0.0.1 with Nagle off, and
// the median and 99th percentile of their samples.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace corvanta::bench {

class LoopbackSocket {
public:
    // A failed connect is printed and the object exists all the same; the failure then shows to
    // callers as send_all returning false.
    explicit LoopbackSocket(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Set before connecting, so that even the first small request goes out without waiting to
        // be merged with later data.
        int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::perror("connect");
    }
    ~LoopbackSocket() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return m_fd; }

    bool send_all(std::string_view text) const {
        for (std::size_t sent = 0; sent < text.size();) {
            // send may take only part of the text, so the loop goes on from what was accepted.
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
            // SIGPIPE that would end the benchmark.
            const ssize_t wrote = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            sent += static_cast<std::size_t>(wrote);
        }
        return true;
    }

private:
    int m_fd;
};

struct Spread {
    double p50 = 0;
    double p99 = 0;
};

// Sorts its own copy and needs at least one sample. With 2,000 samples it picks indexes 1000 and
// 1980; the 99th percentile index stays below the size for any count from 1 up.
inline Spread spread_of(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

}  // namespace corvanta::bench
