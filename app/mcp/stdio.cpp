// The tool server's loop: one JSON-RPC message per line in, at most one line out, strictly in
// order. A request is finished, bridge exchange included, before the next line is read.
#include "app/mcp/stdio.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "core/base/json_depth.hpp"
#include "core/base/product.hpp"
#include "core/base/utf8.hpp"
#include "core/mcp/methods.hpp"
#include "host/mcp/bridge_client.hpp"
#include "platform/base/self.hpp"

namespace corvanta::app::mcp {

namespace {

std::mutex g_stdout_lock;

}  // namespace

void mcp_line_write(const core::Json& value) {
    std::string line = value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
    line += '\n';
    std::lock_guard guard(g_stdout_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

int mcp_stdio_run() {
    std::optional<boost::asio::io_context> runtime;
    try {
        runtime.emplace(1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[corvanta-mcp] could not start: %s\n", error.what());
        return 1;
    }
    platform::broken_pipe_ignore();
    std::ios::sync_with_stdio(false);

    const core::BridgeCaller bridge = [&runtime](const core::BridgeCall& call) {
        return host::bridge_call(*runtime, call, host::bridge_file_path());
    };
    std::string line;
    // getline hands over a last line without its "\n" too, and fails once input ends or breaks.
    while (std::getline(std::cin, line)) {
        if (!core::utf8_valid(line))
            break;
        auto content = core::mcp_line_content(line);
        if (!content)
            continue;
        core::Json request = core::json_depth(*content) > core::json_depth_limit
                                 ? core::Json(core::Json::value_t::discarded)
                                 : core::Json::parse(*content, nullptr, false);
        if (request.is_discarded()) {
            mcp_line_write(core::mcp_error(nullptr, core::mcp_parse_error, "parse error"));
            continue;
        }
        if (auto answer = core::mcp_request_handle(request, bridge, core::product_version))
            mcp_line_write(*answer);
    }
    return 0;
}

}  // namespace corvanta::app::mcp
