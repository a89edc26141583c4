// The one HTTP client the host talks to the plugin supervisor with: plain HTTP to 127.0.0.1, the
// token in its header, connections kept for the next request, and every wait bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/verb.hpp>

#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"

namespace corvanta::host {

// The waits: a request that runs out of time is one that was not answered.
inline constexpr std::chrono::seconds supervisor_command_limit{30};
inline constexpr std::chrono::seconds supervisor_poll_limit{10};

class SupervisorClient {
public:
    explicit SupervisorClient(boost::asio::any_io_executor executor) : m_executor(std::move(executor)) {}
    SupervisorClient(const SupervisorClient&) = delete;
    SupervisorClient& operator=(const SupervisorClient&) = delete;

    // The whole answer body, whatever the status, or the transport's reason when no answer came
    // within `limit`. A kept connection the supervisor has closed meanwhile is replaced once.
    boost::asio::awaitable<core::Result<std::string>> request(std::uint16_t port, std::string token,
                                                              boost::beast::http::verb method, std::string target,
                                                              std::string body,
                                                              std::chrono::steady_clock::duration limit);

    // Drops the kept connections, when the supervisor they lead to is stopped.
    void forget();

private:
    struct Kept {
        std::uint16_t port = 0;
        std::unique_ptr<boost::beast::tcp_stream> stream;
    };

    std::unique_ptr<boost::beast::tcp_stream> kept_take(std::uint16_t port);
    void keep(std::uint16_t port, std::unique_ptr<boost::beast::tcp_stream> stream);

    boost::asio::any_io_executor m_executor;
    std::mutex m_lock;
    std::vector<Kept> m_kept;
};

}  // namespace corvanta::host
