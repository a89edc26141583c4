/*
 * Opens a loopback acceptor and runs the coroutine that accepts on it. That coroutine owns the
 * acceptor and `serve`, but holds the counter by reference, so `open` must outlive both the loop
 * and the connections that give their places back to it.
 */
#include "host/base/loopback_listener.hpp"

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanta::host {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Failures of one connection or a shortage that may ease; after any other error the accept loop
// ends.
bool accept_error_passes(const boost::system::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::no_descriptors ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory ||
           error == boost::system::errc::too_many_files_open_in_system;
}

asio::awaitable<void> connections_accept(tcp::acceptor acceptor, std::atomic<std::size_t>& open, std::size_t limit,
                                         ConnectionServe serve) {
    auto executor = acceptor.get_executor();
    for (;;) {
        boost::system::error_code error;
        // Made before the accept, so that the new socket and the coroutine serving it use the same
        // strand.
        Strand strand = asio::make_strand(executor);
        tcp::socket socket = co_await acceptor.async_accept(strand, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            if (!accept_error_passes(error))
                co_return;
            // Out of descriptors: give the open connections a moment to end before the next try.
            asio::steady_timer pause(executor, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            continue;
        }
        // The place is taken before the check: with a limit of 2, two connections see 0 and 1 and
        // are served, while a third sees 2, gives its place back and is closed. `serve` never runs
        // for it, so the count must go down here.
        if (open.fetch_add(1) >= limit) {
            open.fetch_sub(1);
            socket.close(error);
            continue;
        }
        asio::co_spawn(strand, serve(std::move(socket)), asio::detached);
    }
}

}  // namespace

std::optional<tcp::acceptor> loopback_listen(const asio::any_io_executor& executor, std::uint16_t port) {
    tcp::acceptor acceptor(executor);
    boost::system::error_code error;
    acceptor.open(tcp::v4(), error);
    // Each step runs only when the one before succeeded, so `error` still holds the first failure
    // at the end.
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return std::nullopt;
    return acceptor;
}

void connections_serve(tcp::acceptor acceptor, std::atomic<std::size_t>& open, std::size_t limit,
                       ConnectionServe serve) {
    // Taken before the acceptor is moved into the coroutine.
    auto executor = acceptor.get_executor();
    asio::co_spawn(executor, connections_accept(std::move(acceptor), open, limit, std::move(serve)), asio::detached);
}

}  // namespace corvanta::host
