// The Studio link's HTTP server: HTTP/1.1 with keep-alive on 127.0.0.1 at the first free port of
// its range, started once, with the watchdog beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/studio/wire.hpp"
#include "host/studio/link.hpp"

namespace corvanta::host {

struct StudioLinkServe {
    std::string token;
    SessionsCallback on_sessions;
    OutputCallback on_output;
    std::vector<std::uint16_t> ports{core::studio_link_ports.begin(), core::studio_link_ports.end()};
    LinkTimes times;
};

// Binds the first port of `serve.ports` that is free, serves there and runs the watchdog for the
// rest of the run on `io`, and logs where it listens. Nothing when no port could be bound, after
// one error line naming them all.
std::shared_ptr<StudioLinkHandle> studio_link_serve(boost::asio::io_context& io, StudioLinkServe serve);

}  // namespace corvanta::host
