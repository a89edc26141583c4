// The local mute endpoint: HTTP on 127.0.0.1 through which other programs of this user mute and
// unmute the microphone. Refuses browsers, foreign Host headers and requests without the token.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/result.hpp"
#include "host/discord/mute.hpp"

namespace corvanta::host {

// What the state record's cell holds once the endpoint first listened.
struct MuteEndpoint {
    std::shared_ptr<DiscordMute> mute;
};

struct MuteAccess {
    std::string token;
    std::filesystem::path token_path;  // named in the refusal of a request without the token
};

std::filesystem::path mute_token_path();

// Reads the token kept in `path`, or makes and keeps a new one (32 random bytes in hex, 0600).
// Blocking.
core::Result<std::string> mute_token_ensure(const std::filesystem::path& path);

// Binds 127.0.0.1:`port` (0: any) and serves there; sets `serving` while it does. The bound port,
// or the port-taken sentence. When serving ends in error it is logged and `serving` goes false.
core::Result<std::uint16_t> mute_endpoint_listen(const boost::asio::any_io_executor& executor,
                                                 std::shared_ptr<DiscordMute> mute, std::uint16_t port,
                                                 MuteAccess access);

}  // namespace corvanta::host
