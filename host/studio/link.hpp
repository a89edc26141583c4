// The Studio link's shared state and what its four routes do to it: sessions and their long polls,
// the commands put to a session and the answers that come back, and the expiry of silent sessions.
// The HTTP server around it is link_server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/base/json.hpp"
#include "core/studio/output.hpp"
#include "core/studio/session.hpp"
#include "core/studio/wire.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/pending_replies.hpp"

namespace corvanta::host {

// Milliseconds since 1970 from the system clock; 0 before 1970.
std::uint64_t unix_ms_now();

struct LinkTimes {
    std::chrono::milliseconds sweep{15000};
    std::int64_t silence_ms = 70000;  // since the last request of the session
    std::int64_t idle_ms = 8000;      // since its last waiting poll ended
};

struct StudioSession {
    core::StudioSessionInfo info;
    std::optional<std::uint64_t> idle_since;
    std::vector<core::Json> queue;        // {"id","name","args"}, oldest first, not yet delivered
    std::shared_ptr<AnswerSlot> parked;   // the waiting poll's slot
    // Settled by the waiting poll's connection once its answer is on the socket, or can no longer
    // get there; set and cleared with `parked`.
    std::shared_ptr<AnswerSlot> parked_written;
};

struct PendingCommand {
    std::string session;
    std::shared_ptr<AnswerSlot> slot;
};

using SessionsCallback = std::function<void(const core::Json& sessions)>;
using OutputCallback = std::function<void(const core::Json& view, std::vector<core::StudioLine> lines)>;

// One per process. Lock order where both are held: sessions, then pending; neither is held across
// a wait, a callback or a reply.
struct StudioLink {
    StudioLink(boost::asio::io_context& io, std::string token) : io(io), token(std::move(token)) {}

    boost::asio::io_context& io;
    const std::string token;
    SessionsCallback on_sessions;
    OutputCallback on_output;
    LinkTimes times;
    std::atomic<std::uint64_t> next_id{0};  // session and command ids share it: s1, c2, c3, s4 …
    std::mutex sessions_lock;
    std::unordered_map<std::string, StudioSession> sessions;
    // Set by the exit's shutdown under the sessions lock: from then on no session is made and the
    // link is not found by a ping.
    std::atomic<bool> closed{false};
    std::mutex pending_lock;
    std::unordered_map<std::string, PendingCommand> pending;
};

// What the state record's link cell holds once a port is bound.
struct StudioLinkHandle {
    std::shared_ptr<StudioLink> link;
    std::uint16_t port = 0;
};

// "s" or "c" and the counter's next value.
std::string link_id_next(StudioLink& link, char kind);

// Every session's view, taken under the sessions lock.
core::Json link_sessions_json(StudioLink& link);
// A fresh snapshot handed to `on_sessions`.
void link_sessions_changed(StudioLink& link);
std::size_t link_sessions_count(StudioLink& link);

// A command queued for a session (and handed to its waiting poll), or the answer at once when the
// session is unknown.
struct RequestQueued {
    std::string id;
    std::shared_ptr<AnswerSlot> slot;
};
std::variant<RequestQueued, core::Json> studio_request_queue(StudioLink& link, const std::string& session,
                                                             std::string name, core::Json args);
// The answer of a queued command, or "Studio did not answer in time" after `timeout`.
boost::asio::awaitable<core::Json> studio_request_wait(std::shared_ptr<StudioLink> link, RequestQueued queued,
                                                       std::chrono::milliseconds timeout);
// Both steps: always an answer object, never a failure.
boost::asio::awaitable<core::Json> studio_request(std::shared_ptr<StudioLink> link, std::string session,
                                                  std::string name, core::Json args,
                                                  std::chrono::milliseconds timeout);

struct LinkReply {
    unsigned status = 200;
    core::Json body;
};

// Runs `session_poll_end` exactly once: when `run` is called or when it is destroyed, whichever
// comes first, so a poll whose connection is torn down still ends.
class PollEnd {
public:
    PollEnd(std::shared_ptr<StudioLink> link, std::string session)
        : m_link(std::move(link)), m_session(std::move(session)) {}
    PollEnd(PollEnd&& other) noexcept : m_link(std::move(other.m_link)), m_session(std::move(other.m_session)) {}
    PollEnd(const PollEnd&) = delete;
    PollEnd& operator=(const PollEnd&) = delete;
    PollEnd& operator=(PollEnd&&) = delete;
    ~PollEnd() { run(); }
    void run();

private:
    std::shared_ptr<StudioLink> m_link;
    std::string m_session;
};

// A poll that waits: its slot, how long, its end, and the slot its connection settles once the
// answer is written (a value) or cannot be (closed).
struct PollPark {
    std::shared_ptr<AnswerSlot> slot;
    std::chrono::milliseconds wait;
    PollEnd end;
    std::shared_ptr<AnswerSlot> written;
};

struct LinkHeaders {
    bool origin = false;
    std::optional<std::string_view> host;
    std::optional<std::string_view> token;
};

// No Origin, the bound port's loopback Host, and the token byte for byte (in constant time).
bool link_request_authorised(std::string_view token, std::uint16_t port, const LinkHeaders& headers);
LinkReply link_bad_token_reply();

// The handlers, after the request check has passed.
LinkReply link_ping(const StudioLink& link);
LinkReply link_hello(const std::shared_ptr<StudioLink>& link, const core::Json& body);
std::variant<LinkReply, PollPark> link_poll(const std::shared_ptr<StudioLink>& link, const core::PollQuery& query);
LinkReply link_event(const std::shared_ptr<StudioLink>& link, const core::Json& body);
void session_poll_end(StudioLink& link, const std::string& session);

// What the exit's shutdown ended: the written marks of the polls it answered.
struct LinkShutdown {
    std::vector<std::shared_ptr<AnswerSlot>> polls_written;
    // How many of those answers reached their sockets, waiting at most `limit` in all.
    std::size_t wait_written(std::chrono::milliseconds limit) const;
};

// At exit: every parked poll answered {"stale":true} and every session removed with its queue,
// then every pending command answered "Corvanta is shutting down"; a ping or hello after it is
// refused.
// The two locks are taken one after the other; the sessions callback is not called.
LinkShutdown link_shutdown(StudioLink& link);

// One sweep at `now`: expired sessions removed, their poll told, the removal reported, and then
// their commands failed.
void link_sweep(StudioLink& link, std::uint64_t now);
// Sweeps every `times.sweep` for the rest of the run.
boost::asio::awaitable<void> link_watchdog(std::shared_ptr<StudioLink> link);

}  // namespace corvanta::host
