// Our side of the Discord client's local IPC: a Unix socket "discord-ipc-N" in place of the
// client's named pipe, the handshake naming the user's application, and requests with their
// replies as length-prefixed JSON frames. Failures are the user's sentences; nothing retries.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/base/awaitable.hpp"
#include "platform/process/pipe.hpp"

namespace corvanta::host {

struct DiscordIpc {
    // On the heap so that a deadline's timer can reach it wherever the record moves.
    std::unique_ptr<platform::PipeStream> pipe;
    std::string user;
};

// The sockets to try, in order, from the client's environment (XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP).
std::vector<std::filesystem::path> discord_pipe_paths();

// The first socket that opens and is served by this user, then the handshake.
boost::asio::awaitable<core::Result<DiscordIpc>> ipc_connect(boost::asio::any_io_executor executor,
                                                             std::vector<std::filesystem::path> pipes,
                                                             std::string client_id);

boost::asio::awaitable<core::Result<void>> ipc_frame_write(platform::PipeStream& pipe, std::uint32_t opcode,
                                                           core::Json value);

struct IpcFrame {
    std::uint32_t opcode = 0;
    core::Json value;
};

// One frame within `timeout`; when it passes, the socket is closed.
boost::asio::awaitable<core::Result<IpcFrame>> ipc_frame_read(platform::PipeStream& pipe,
                                                              std::chrono::steady_clock::duration timeout);

// One request and its reply's `data` (null when it has none); pings are answered meanwhile.
boost::asio::awaitable<core::Result<core::Json>> ipc_request(DiscordIpc& connection, std::string cmd,
                                                             core::Json args,
                                                             std::chrono::steady_clock::duration timeout);

}  // namespace corvanta::host
