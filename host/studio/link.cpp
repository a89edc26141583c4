// The link's sessions, polls, commands and events. Values pass between tasks only through answer
// slots, each taken out of its session or the pending map under the lock, so one slot receives at
// most one value whoever races for it.
#include "host/studio/link.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "host/base/answer_wait.hpp"
#include "host/base/callback_await.hpp"
#include "host/log/log.hpp"
#include "platform/base/secure_compare.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using core::Json;

constexpr const char* k_target = "corvanta_host::studio::link";
// How long a new session has to answer the "capabilities" command that link_hello() queues for it.
constexpr std::chrono::milliseconds k_caps_timeout{10000};
// A deadline no wait reaches; longer ones would overflow the clock.
constexpr std::chrono::milliseconds k_longest_wait = std::chrono::hours(24 * 365 * 30);

constexpr const char* k_shutting_down = "Corvanta is shutting down";

Json failure(const char* text) { return Json{{"ok", false}, {"error", text}}; }

// A body that is no object, a missing key and a value that is not a string all give nullopt, so
// callers need one fallback for the three.
std::optional<std::string> text_member(const Json& body, const char* key) {
    if (!body.is_object())
        return std::nullopt;
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// The pointers lead into `link.sessions`: the caller must hold the sessions lock while it uses
// them, and must not erase a session meanwhile.
std::vector<const core::StudioSessionInfo*> session_walk(const StudioLink& link) {
    std::vector<const core::StudioSessionInfo*> walk;
    walk.reserve(link.sessions.size());
    for (const auto& [id, session] : link.sessions)
        walk.push_back(&session.info);
    return walk;
}

// The view of one session as the snapshot would give it; the sessions lock is held.
Json session_view_locked(const StudioLink& link, const std::string& id) {
    // Placings are worked out over the whole list even for one session, and walk and placings
    // share their indexes. An unknown id gives an empty object.
    const auto walk = session_walk(link);
    const auto placings = core::session_place_index(walk);
    for (std::size_t at = 0; at < walk.size(); ++at) {
        if (walk[at]->id == id)
            return core::session_json(*walk[at], placings[at]);
    }
    return Json::object();
}

}  // namespace

std::uint64_t unix_ms_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0, where a plain cast would turn the negative count into a
    // huge one.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Sessions ('s') and commands ('c') draw on the same counter, so a number is not used twice: with
// the counter at 4, a session becomes "s5" and the next command "c6".
std::string link_id_next(StudioLink& link, char kind) {
    return std::string(1, kind) + std::to_string(link.next_id.fetch_add(1) + 1);
}

Json link_sessions_json(StudioLink& link) {
    std::lock_guard guard(link.sessions_lock);
    return core::sessions_json(session_walk(link));
}

// The snapshot is taken under the sessions lock and the callback runs after its release. Callers
// must have let go of that lock first, since it is taken again here.
void link_sessions_changed(StudioLink& link) {
    Json snapshot = link_sessions_json(link);
    if (link.on_sessions)
        link.on_sessions(snapshot);
}

std::size_t link_sessions_count(StudioLink& link) {
    std::lock_guard guard(link.sessions_lock);
    return link.sessions.size();
}

// Enters the command as pending and puts it in the session's queue under one hold of the sessions
// lock, so that no poll can carry it off, and no result come back, before there is an entry to
// answer. Where both locks are held, sessions comes before pending; the reverse order elsewhere
// could deadlock.
std::variant<RequestQueued, Json> studio_request_queue(StudioLink& link, const std::string& session, std::string name,
                                                       Json args) {
    RequestQueued queued{link_id_next(link, 'c'), std::make_shared<AnswerSlot>()};
    std::shared_ptr<AnswerSlot> woken;
    Json delivery;
    {
        std::lock_guard sessions(link.sessions_lock);
        const auto found = link.sessions.find(session);
        if (found == link.sessions.end())
            return failure("no such Studio session");
        {
            std::lock_guard pending(link.pending_lock);
            link.pending.insert_or_assign(queued.id, PendingCommand{session, queued.slot});
        }
        StudioSession& target = found->second;
        target.queue.push_back(Json{{"id", queued.id}, {"name", std::move(name)}, {"args", std::move(args)}});
        // A poll is already waiting, so it takes the whole queue now. Moving `parked` out leaves
        // it null, and a further command then stays queued until the next poll.
        if (target.parked) {
            woken = std::move(target.parked);
            target.parked_written.reset();
            delivery = Json{{"commands", std::exchange(target.queue, {})}};
        }
    }
    // Sent outside the lock: the slot is ours alone once taken out of `parked`.
    if (woken)
        woken->send(std::move(delivery));
    return queued;
}

asio::awaitable<Json> studio_request_wait(std::shared_ptr<StudioLink> link, RequestQueued queued,
                                          std::chrono::milliseconds timeout) {
    // A negative timeout becomes 0.
    const auto limit = std::clamp(timeout, std::chrono::milliseconds(0), k_longest_wait);
    auto start = [io = &link->io, slot = queued.slot, limit](std::function<void(std::optional<Json>)> done) {
        answer_wait(*io, slot, limit, std::move(done));
    };
    auto waiting = callback_await<std::optional<Json>>(std::move(start));
    std::optional<Json> answer = co_await std::move(waiting);
    if (answer)
        co_return std::move(*answer);
    {
        std::lock_guard pending(link->pending_lock);
        // Erasing the entry decides the race. If it was still there, the deadline won, and a
        // result that arrives later finds no entry and is dropped.
        if (link->pending.erase(queued.id) == 0) {
            // A result or the watchdog took the entry first, and sends under this lock: the
            // answer is in the slot already and is not lost to a deadline that crossed it.
            if (auto late = queued.slot->answer())
                co_return std::move(*late);
        }
    }
    co_return failure("Studio did not answer in time");
}

// The arguments are taken by value because the coroutine can outlive the caller's own. An unknown
// session is answered at once, without waiting.
asio::awaitable<Json> studio_request(std::shared_ptr<StudioLink> link, std::string session, std::string name,
                                     Json args, std::chrono::milliseconds timeout) {
    auto queued = studio_request_queue(*link, session, std::move(name), std::move(args));
    if (auto* answer = std::get_if<Json>(&queued))
        co_return std::move(*answer);
    auto waiting = studio_request_wait(link, std::move(std::get<RequestQueued>(queued)), timeout);
    co_return co_await std::move(waiting);
}

namespace {

asio::awaitable<void> caps_answer_take(std::shared_ptr<StudioLink> link, std::string session, RequestQueued queued) {
    auto waiting = studio_request_wait(link, std::move(queued), k_caps_timeout);
    const Json answer = co_await std::move(waiting);
    // A refusal or a timeout leaves the session's capabilities as they were.
    if (!answer.is_object() || answer.value("ok", Json()) != Json(true))
        co_return;
    {
        std::lock_guard guard(link->sessions_lock);
        // The session is looked up again by id: it may have been swept away during the wait, and
        // an earlier reference would then dangle.
        const auto found = link->sessions.find(session);
        if (found == link->sessions.end())
            co_return;
        const auto value = answer.find("value");
        found->second.info.caps = value != answer.end() ? std::optional<Json>(*value) : std::nullopt;
    }
    link_sessions_changed(*link);
}

}  // namespace

// Ends the poll once at most: the link is taken out of the member first, so a second run finds
// nothing to do.
void PollEnd::run() {
    if (!m_link)
        return;
    auto link = std::move(m_link);
    m_link = nullptr;
    session_poll_end(*link, m_session);
}

// A request that carries an Origin header is refused whatever its token, and so is one for a host
// that is not allowed. An empty configured token matches nothing; without that test an empty
// presented token would equal it.
bool link_request_authorised(std::string_view token, std::uint16_t port, const LinkHeaders& headers) {
    if (headers.origin || !core::link_host_allowed(headers.host, port))
        return false;
    const std::string_view presented = core::link_token_presented(headers.token);
    return !token.empty() && platform::secret_equal(presented, token);
}

LinkReply link_bad_token_reply() { return {401, Json{{"error", "bad token"}}}; }

LinkReply link_ping(const StudioLink& link) {
    // A plugin told "stale" by the exit looks for the link again at once; refused here, it goes on
    // to the other ports and waits, instead of saying hello to a process that is ending.
    if (link.closed)
        return {503, Json{{"error", k_shutting_down}}};
    return {200, Json{{"ok", true}, {"protocol", core::studio_protocol}}};
}

// Registers a session and tells listeners before its first command is queued. The "capabilities"
// answer is awaited in a coroutine of its own, because it can come only through a poll that the
// plugin makes after this reply.
LinkReply link_hello(const std::shared_ptr<StudioLink>& link, const Json& body) {
    auto read = core::hello_read(body);
    if (!read)
        return {409, Json{{"error", "protocol mismatch \u2014 reinstall the plugin from Corvanta"}}};
    StudioSession session;
    session.info = std::move(*read);
    session.info.id = link_id_next(*link, 's');
    session.info.since = session.info.last_seen = unix_ms_now();
    // Copied out because the session is moved into the map below.
    const std::string id = session.info.id;
    {
        std::lock_guard guard(link->sessions_lock);
        // A session made now would only be cut off unanswered when the process ends.
        if (link->closed)
            return {503, Json{{"error", k_shutting_down}}};
        link->sessions.insert_or_assign(id, std::move(session));
    }
    link_sessions_changed(*link);
    // Queued before the hello is answered, so the plugin's first poll finds it waiting.
    auto queued = studio_request_queue(*link, id, "capabilities", Json::object());
    if (auto* started = std::get_if<RequestQueued>(&queued))
        asio::co_spawn(link->io, caps_answer_take(link, id, std::move(*started)), asio::detached);
    return {200, Json{{"session", id},
                      {"protocol", core::studio_protocol},
                      {"pollWait", core::studio_poll_wait_announced.count()}}};
}

// Ends in one of three ways: "stale" for an unknown session, which tells the plugin to say hello
// again; the queued commands at once; or a parked slot for the caller to wait on, which the next
// command fills.
std::variant<LinkReply, PollPark> link_poll(const std::shared_ptr<StudioLink>& link, const core::PollQuery& query) {
    std::shared_ptr<AnswerSlot> older;
    std::shared_ptr<AnswerSlot> slot;
    std::shared_ptr<AnswerSlot> written;
    std::vector<Json> commands;
    {
        std::lock_guard guard(link->sessions_lock);
        const auto found = link->sessions.find(query.session);
        if (found == link->sessions.end())
            return LinkReply{200, Json{{"stale", true}}};
        StudioSession& session = found->second;
        session.info.last_seen = unix_ms_now();
        // A poll is under way, so the idle clock stops; session_poll_end() starts it again.
        session.idle_since.reset();
        // A session has one parked poll at most. A newer poll displaces the older, which is
        // answered with an empty command list instead of being left to its timeout.
        older = std::move(session.parked);
        session.parked_written.reset();
        if (!session.queue.empty()) {
            commands = std::exchange(session.queue, {});
        } else {
            // Two slots with separate jobs: `slot` brings the poll its answer, while `written`
            // lets link_shutdown() hand its caller something to wait on until that answer has gone
            // out.
            slot = std::make_shared<AnswerSlot>();
            written = std::make_shared<AnswerSlot>();
            session.parked = slot;
            session.parked_written = written;
        }
    }
    if (older)
        older->send(Json{{"commands", Json::array()}});
    if (!slot)
        return LinkReply{200, Json{{"commands", std::move(commands)}}};
    const auto wait = core::poll_wait(query.wait);
    log_debug(k_target, "poll of {} waits up to {} s", query.session, wait.count());
    return PollPark{slot, wait, PollEnd(link, query.session), std::move(written)};
}

void session_poll_end(StudioLink& link, const std::string& session) {
    std::shared_ptr<AnswerSlot> closing;
    {
        std::lock_guard guard(link.sessions_lock);
        const auto found = link.sessions.find(session);
        if (found == link.sessions.end())
            return;
        closing = std::move(found->second.parked);
        found->second.parked_written.reset();
        // From here the sweep measures how long the session goes without a poll or an event.
        found->second.idle_since = unix_ms_now();
    }
    if (closing)
        closing->close();
}

// Any event from a known session counts as a sign of life, even of a kind not handled here, which
// is answered with an empty object. An unknown session is told that it is stale.
LinkReply link_event(const std::shared_ptr<StudioLink>& link, const Json& body) {
    const std::string session = text_member(body, "session").value_or("");
    const std::optional<std::string> kind = text_member(body, "kind");
    const std::uint64_t now = unix_ms_now();
    Json view;
    {
        std::lock_guard guard(link->sessions_lock);
        const auto found = link->sessions.find(session);
        if (found == link->sessions.end())
            return {200, Json{{"stale", true}}};
        found->second.info.last_seen = now;
        found->second.idle_since.reset();
        // Built while the lock is held, because the output callback runs later without it.
        if (kind == "log")
            view = session_view_locked(*link, session);
    }

    if (kind == "result") {
        const std::string id = text_member(body, "id").value_or("");
        std::lock_guard pending(link->pending_lock);
        const auto found = link->pending.find(id);
        // Only the session the command went to may answer it; any other leaves it pending.
        if (found != link->pending.end() && found->second.session == session) {
            auto slot = std::move(found->second.slot);
            link->pending.erase(found);
            slot->send(core::result_answer(body));
        }
    } else if (kind == "place") {
        const std::string name = core::place_name_cut(text_member(body, "place").value_or(""));
        bool changed = false;
        {
            // The lock was released after the first lookup, so the session may be gone. A name is
            // accepted from an "edit" peer alone, and only an actual change is announced: repeats
            // of the same place cause no new snapshot.
            std::lock_guard guard(link->sessions_lock);
            const auto found = link->sessions.find(session);
            if (found != link->sessions.end() && found->second.info.peer == "edit" && !name.empty() &&
                found->second.info.place != name) {
                found->second.info.place = name;
                changed = true;
            }
        }
        if (changed)
            link_sessions_changed(*link);
    } else if (kind == "run") {
        // An event without a run state counts as "edit".
        const std::string run = text_member(body, "run").value_or("edit");
        bool changed = false;
        {
            std::lock_guard guard(link->sessions_lock);
            const auto found = link->sessions.find(session);
            if (found != link->sessions.end() && found->second.info.run != run) {
                found->second.info.run = run;
                changed = true;
            }
        }
        if (changed)
            link_sessions_changed(*link);
    } else if (kind == "log") {
        // The time read at the start of the event is passed on, the same value that went into
        // `last_seen`.
        auto lines = core::studio_log_ingest(body, static_cast<std::int64_t>(now));
        if (!lines.empty() && link->on_output)
            link->on_output(view, std::move(lines));
    }
    return {200, Json::object()};
}

void link_sweep(StudioLink& link, std::uint64_t now) {
    // Signed, because a poll may stamp a session just after `now` was read: with now 1000 and then
    // 1005 the age is -5, where unsigned arithmetic would wrap to a huge age and expire a live
    // session.
    const auto age = [now](std::uint64_t then) { return static_cast<std::int64_t>(now) - static_cast<std::int64_t>(then); };
    // Ids are collected first, since erasing inside the loop would invalidate its iterator, and
    // the later steps need the lock released.
    std::vector<std::string> expired;
    {
        std::lock_guard guard(link.sessions_lock);
        for (const auto& [id, session] : link.sessions) {
            // Two limits apply: one on silence of any kind, the other on the time since a poll
            // ended without a new poll or event. An age equal to a limit does not expire the
            // session.
            if (age(session.info.last_seen) > link.times.silence_ms ||
                (session.idle_since && age(*session.idle_since) > link.times.idle_ms))
                expired.push_back(id);
        }
    }
    for (const std::string& id : expired) {
        std::optional<StudioSession> removed;
        {
            std::lock_guard guard(link.sessions_lock);
            // Another thread may have removed the session since the list was made.
            auto found = link.sessions.find(id);
            if (found == link.sessions.end())
                continue;
            removed = std::move(found->second);
            link.sessions.erase(found);
        }
        if (removed->parked)
            removed->parked->send(Json{{"stale", true}});
        // Told before its commands fail, so that whoever hears of a failure finds the session gone.
        link_sessions_changed(link);
        std::vector<std::string> commands;
        {
            std::lock_guard pending(link.pending_lock);
            for (const auto& [command, entry] : link.pending) {
                if (entry.session == id)
                    commands.push_back(command);
            }
        }
        for (const std::string& command : commands) {
            std::lock_guard pending(link.pending_lock);
            // Looked up again because the lock was released in between: a command answered or
            // timed out meanwhile has no entry and must not be failed as well.
            auto found = link.pending.find(command);
            if (found == link.pending.end())
                continue;
            auto slot = std::move(found->second.slot);
            link.pending.erase(found);
            slot->send(failure("the Studio plugin stopped answering"));
        }
    }
}

// One deadline covers the whole list: with a limit of 500 ms and a first slot that takes 300, the
// rest share 200. After the deadline the remaining slots are still tested with a wait of 0, so
// replies already written are counted.
std::size_t LinkShutdown::wait_written(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t written = 0;
    for (const auto& slot : polls_written) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (slot->wait_for(std::max(left, std::chrono::milliseconds(0))))
            ++written;
    }
    return written;
}

LinkShutdown link_shutdown(StudioLink& link) {
    LinkShutdown ended;
    {
        std::lock_guard guard(link.sessions_lock);
        // Set under the sessions lock, where link_hello() tests it before inserting. A hello
        // therefore either gets in before the clearing below or is refused, and no session appears
        // afterwards.
        link.closed = true;
        for (auto& [id, session] : link.sessions) {
            if (!session.parked)
                continue;
            session.parked->send(Json{{"stale", true}});
            // Handed to the caller, who can use wait_written() to give these last replies time to
            // go out before the process ends.
            if (session.parked_written)
                ended.polls_written.push_back(std::move(session.parked_written));
        }
        link.sessions.clear();
    }
    {
        // Sent under the lock, as every closer of a pending command does: a requester whose time
        // runs out meanwhile finds its entry gone and reads the answer from its slot.
        std::lock_guard pending(link.pending_lock);
        for (auto& [id, command] : link.pending)
            command.slot->send(failure(k_shutting_down));
        link.pending.clear();
    }
    return ended;
}

// Loops without an end of its own and holds the link by shared pointer, so the link lives at least
// as long as this coroutine. The timer is set anew after each sweep, which adds the sweep's own
// duration to the interval.
asio::awaitable<void> link_watchdog(std::shared_ptr<StudioLink> link) {
    asio::steady_timer timer(link->io);
    for (;;) {
        timer.expires_after(link->times.sweep);
        // The wait's error is taken here and not thrown, so a cancelled wait leads to an early
        // sweep instead of ending the watchdog.
        boost::system::error_code error;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
        link_sweep(*link, unix_ms_now());
    }
}

}  // namespace corvanta::host
