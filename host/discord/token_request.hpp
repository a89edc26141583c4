// One POST of a grant's form to Discord's token endpoint, with libcurl on the blocking pool.
#pragma once

#include <chrono>
#include <string>

#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"

namespace corvanta::host {

struct TokenHttpReply {
    long status = 0;
    std::string body;
};

// `api_base` is the web API's versioned base ("https://discord.com/api/v10"); the whole request,
// connection included, has `limit`. A failure is "could not reach Discord's token endpoint: {}".
boost::asio::awaitable<core::Result<TokenHttpReply>> discord_token_post(BlockingRun blocking, std::string api_base,
                                                                        std::string form,
                                                                        std::chrono::milliseconds limit);

}  // namespace corvanta::host
