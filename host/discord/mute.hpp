// The one record through which Corvanta controls the user's Discord microphone: the connection
// and what is known of the microphone behind an awaitable lock, the client id behind a plain one,
// and the sign-in, the stored connection and running one command on it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/discord/tokens.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/discord/async_lock.hpp"
#include "host/discord/ipc.hpp"

namespace corvanta::host {

struct DiscordLive {
    std::optional<DiscordIpc> connection;
    std::string user;
    std::string error;
    bool holding = false;
    bool restore_to = false;
    std::optional<bool> muted;
};

struct DiscordMuteSetup {
    std::vector<std::filesystem::path> pipes;
    std::string api_base;  // "https://discord.com/api/v10" outside tests
    std::filesystem::path tokens_path;
    BlockingRun blocking;  // credential file and token requests
    std::string client_id;
    std::chrono::milliseconds token_limit{15000};
};

// The outcome of a refresh made before the lock was taken, handed to the first connection attempt.
using RefreshAhead = std::optional<core::Result<void>>;

class DiscordMute {
public:
    DiscordMute(boost::asio::any_io_executor executor, DiscordMuteSetup setup);

    const boost::asio::any_io_executor executor;
    const std::vector<std::filesystem::path> pipes;
    const std::string api_base;
    const std::filesystem::path tokens_path;
    const BlockingRun blocking;
    const std::chrono::milliseconds token_limit;

    std::string client_id_get() const;
    // True when the id changed.
    bool client_id_replace(const std::string& id);

    AsyncLock live_lock;
    DiscordLive live;  // only while holding `live_lock`
    std::atomic<bool> serving{false};
    // Mirrors whether `live.connection` is set, for the refresh made before the lock is taken.
    std::atomic<bool> connected_hint{false};
    // Shut while a sign-in exchanges its code outside the lock; routes wait for its result.
    AsyncGate signin_gate;

    // The credential: the file, or the copy kept for the run when this machine cannot seal.
    boost::asio::awaitable<core::DiscordTokens> tokens_load();
    boost::asio::awaitable<core::Result<void>> tokens_save(core::DiscordTokens tokens);
    boost::asio::awaitable<void> tokens_forget();
    // The no-secure-storage sentence while the credential lives only in memory, else "".
    std::string memory_note() const;

    // One token refresh at a time; later callers get the running one's outcome.
    boost::asio::awaitable<core::Result<void>> refresh_shared();

private:
    mutable std::mutex m_client_id_lock;
    std::string m_client_id;

    mutable std::mutex m_memory_lock;
    std::optional<core::DiscordTokens> m_memory_tokens;

    std::mutex m_refresh_lock;
    bool m_refreshing = false;
    std::vector<std::function<void(core::Result<void>)>> m_refresh_waiters;
};

// Before a route takes the lock: waits out a sign-in's exchange, then refreshes a due access token
// when no connection is held. None when nothing was attempted.
boost::asio::awaitable<RefreshAhead> discord_refresh_ahead(DiscordMute& mute);

// The caller holds `guard` on `mute.live_lock`; it may be let go for a token refresh and taken again.
boost::asio::awaitable<core::Result<void>> discord_connect_stored(DiscordMute& mute, AsyncLockGuard& guard,
                                                                  RefreshAhead ahead = std::nullopt);

boost::asio::awaitable<core::Result<core::Json>> discord_ensure(DiscordMute& mute, AsyncLockGuard& guard,
                                                                std::string cmd, core::Json args,
                                                                RefreshAhead ahead = std::nullopt);

// {"ok": true, "user": …} or the sign-in's failure.
boost::asio::awaitable<core::Result<core::Json>> discord_authorize(std::shared_ptr<DiscordMute> mute);

boost::asio::awaitable<void> discord_client_id_set(DiscordMute& mute, std::string id);

// Drops the connection and the hold, forgets the microphone state and the error.
boost::asio::awaitable<void> discord_forget(DiscordMute& mute);

boost::asio::awaitable<core::Json> discord_status_json(DiscordMute& mute);

// The storage test: sealing "probe" works here. Blocking.
bool discord_storage_probe();

// Closes and removes the connection (lock held).
void discord_connection_drop(DiscordMute& mute);

}  // namespace corvanta::host
