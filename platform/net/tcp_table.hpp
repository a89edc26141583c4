// The system's TCP connection table with the processes that hold each connection: who is connected
// to a local server's port.
#pragma once

#include <cstdint>
#include <vector>

namespace corvanta::platform {

struct TcpConnection {
    std::uint16_t port = 0;  // the remote end's port
    std::uint32_t pid = 0;   // 0: no process of ours to see holds it
};

// Every IPv4 and IPv6 TCP connection whose remote port is in `ports`, in every state but
// listening, in the order the system lists them: once per process holding its socket, or once
// with pid 0. Entries that cannot be read are skipped; no table at all gives none.
std::vector<TcpConnection> tcp_port_pids(const std::vector<std::uint16_t>& ports);

}  // namespace corvanta::platform
