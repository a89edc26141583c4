// The Studio link on real loopback sockets: the handshake and long poll, commands and their
// answers, events, hang-ups and the watchdog, and what the HTTP layer refuses before the token.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "host/log/log.hpp"
#include "host/studio/link_server.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using namespace std::chrono_literals;

namespace {
namespace link_test {

// Plays the plugin against a running link server by sending raw HTTP over loopback, and plays the
// application by queueing commands and collecting callbacks. The server runs on an io_context with
// two threads, while the test thread, helped by async threads for polls that have to wait, acts as
// its client. A command goes into a session's queue, leaves through a poll, and comes back as a
// result event that completes the waiting request. Because those steps happen on different
// threads, the tests wait for a state to be reached before they take the next step. The tests
// towards the end cover load, shutdown and the choice of port.
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// A default answer, with status 0 and nothing in it, stands for a connection that could not be
// made.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    // Parses without exceptions, so a body that is no JSON gives a discarded value rather than
    // ending the test with a throw.
    Json json() const { return Json::parse(body, nullptr, false); }
};

// Cases are written with designated initialisers, which must keep the order of these fields. An
// optional left empty is filled in by request_text, while an empty string is sent as it is: that
// is how a blank token differs from the right one.
struct Call {
    std::string method = "POST";
    std::string target;
    std::optional<std::string> body;  // none: no body and no content type
    std::string type = "application/json";
    std::optional<std::string> token;  // none: the link's token
    std::optional<std::string> host;   // none: the bound address
    std::string extra;                 // further header lines
};

Answer answer_read(std::string_view raw) {
    Answer answer;
    answer.status = test::http_status(raw);
    const std::size_t end = raw.find("\r\n\r\n");
    // With no blank line in the reply, find gives npos and the whole text becomes the head.
    answer.head = std::string(raw.substr(0, end));
    answer.body = test::http_body(raw);
    return answer;
}

class StudioLinkTest : public ::testing::Test {
protected:
    // The threads start before there is a server; the work guard keeps run from returning in the
    // meantime.
    StudioLinkTest() {
        host::log_init("info", "1");
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { io.run(); });
    }
    // The io_context has to be stopped first, as the work guard is still held and run would
    // otherwise never return for the joins.
    ~StudioLinkTest() override {
        io.stop();
        for (auto& thread : threads)
            thread.join();
    }

    // Serves on one free port of its own rather than the link's fixed range. The callbacks use
    // handle, which is set only when the serve call returns; that works because no session can
    // report before a test sends its first request.
    void start(host::LinkTimes times = {}) {
        host::StudioLinkServe serve;
        serve.token = k_token;
        serve.ports = {test::port_free()};
        serve.times = times;
        serve.on_sessions = [this](const Json& sessions) {
            std::size_t waiting = 0;
            {
                // Counts the pending commands in a scope of its own, so pending_lock is released
                // before the fixture's lock is taken and the two are never held together here.
                std::lock_guard pending(handle->link->pending_lock);
                waiting = handle->link->pending.size();
            }
            std::lock_guard guard(lock);
            snapshots.push_back(sessions);
            pending_at_snapshot.push_back(waiting);
            changed.notify_all();
        };
        serve.on_output = [this](const Json& view, std::vector<core::StudioLine> lines) {
            std::lock_guard guard(lock);
            outputs.emplace_back(view, std::move(lines));
            changed.notify_all();
        };
        handle = host::studio_link_serve(io, std::move(serve));
        ASSERT_TRUE(handle);
    }

    // The Connection: close line lets the reader take the end of the stream as the end of the
    // reply. Lines passed in extra must bring their own line ending, since the blank line that
    // closes the head follows straight after them.
    std::string request_text(const Call& call) const {
        std::string text = call.method + " " + call.target + " HTTP/1.1\r\n";
        text += "Host: " + call.host.value_or("127.0.0.1:" + std::to_string(handle->port)) + "\r\n";
        text += "X-Corvanta-Token: " + call.token.value_or(k_token) + "\r\n";
        text += "Connection: close\r\n" + call.extra;
        if (call.body)
            text += "Content-Type: " + call.type + "\r\nContent-Length: " + std::to_string(call.body->size()) +
                    "\r\n\r\n" + *call.body;
        else
            text += "\r\n";
        return text;
    }

    // One request on a connection of its own. A poll's is never half-closed: the server reads that
    // as the plugin hanging up.
    Answer exchange(const Call& call) const {
        // Reads until the server closes, so this returns only when the reply is complete; for a
        // parked poll that may take its full wait.
        test::Socket socket;
        if (!socket.connect(handle->port))
            return {};
        socket.send_all(request_text(call));
        if (core::link_route(call.target) != core::LinkRoute::Poll)
            socket.finish_sending();
        return answer_read(socket.read_all());
    }

    // The call is taken by value because the thread outlives this function. A future from
    // std::async waits for its thread when it is destroyed, so a test cannot end while its poll is
    // still running.
    std::future<Answer> exchange_later(Call call) {
        return std::async(std::launch::async, [this, call] { return exchange(call); });
    }

    // The extra fields are spliced in after the protocol number, so a non-empty string has to
    // begin with a comma.
    Answer hello(const std::string& fields = "") {
        return exchange({.target = "/studio/hello", .body = R"({"protocol":2)" + fields + "}"});
    }
    // The wait is in seconds. The long default lets a test tell a poll that was ended early from
    // one that ran out.
    Answer poll(const std::string& session, int wait = 20) {
        return exchange({.method = "GET", .target = "/studio/poll?session=" + session + "&wait=" + std::to_string(wait)});
    }
    Answer event(const Json& body) { return exchange({.target = "/studio/event", .body = body.dump()}); }

    // The plugin's side of its first poll: answers "capabilities" with `caps`.
    std::string connect(const std::string& fields, const Json& caps) {
        // Goes through hello, the first poll and the result of the capabilities command, and
        // returns once the link has stored the answer. The session comes out with an empty queue
        // and no idle stamp, because its only poll was answered from the queue at once.
        const std::string id = hello(fields).json()["session"];
        const Json commands = poll(id).json()["commands"];
        EXPECT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0]["name"], "capabilities");
        event({{"session", id}, {"kind", "result"}, {"id", commands[0]["id"]}, {"ok", true}, {"value", caps}});
        wait_until([&] { return session_field(id, [](const host::StudioSession& s) { return s.info.caps.has_value(); }); });
        return id;
    }

    // Starts the application's side of a command on the runtime threads and returns at once. The
    // exception is not looked at, so a test sees only the value. Unlike one from std::async, this
    // future does not block when it is dropped, so a test may leave commands unanswered.
    std::future<Json> request(std::string session, std::string name, Json args, std::chrono::milliseconds timeout) {
        auto answer = std::make_shared<std::promise<Json>>();
        auto future = answer->get_future();
        boost::asio::co_spawn(io, host::studio_request(handle->link, std::move(session), std::move(name), std::move(args), timeout),
                              [answer](std::exception_ptr, Json value) { answer->set_value(std::move(value)); });
        return future;
    }

    // Runs the reader while sessions_lock is held, so the reader must be brief and must not call
    // anything that takes that lock again. An unknown session gives false, which lets a reader
    // that simply returns true serve as a test of whether the session exists.
    template <typename Read>
    bool session_field(const std::string& id, Read read) {
        std::lock_guard guard(handle->link->sessions_lock);
        const auto found = handle->link->sessions.find(id);
        return found != handle->link->sessions.end() && read(found->second);
    }
    // True while a poll of this session is being held open, which is the moment a new command can
    // be handed straight to it.
    bool parked(const std::string& id) {
        return session_field(id, [](const host::StudioSession& s) { return s.parked != nullptr; });
    }

    // A state the link reaches on its own threads, looked at until it holds or five seconds pass
    // (stretched by the patience factor).
    template <typename Check>
    void wait_until(Check check) {
        const auto end = std::chrono::steady_clock::now() + test::ceiling(5s);
        while (!check()) {
            // A failed assertion leaves only this helper, not the test that called it, so the test
            // goes on with the failure recorded.
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the link never reached the state";
            std::this_thread::sleep_for(1ms);
        }
    }

    std::size_t snapshot_count() {
        std::lock_guard guard(lock);
        return snapshots.size();
    }
    // Counts from one and returns that very snapshot, not the newest, so later ones do not disturb
    // the check: a count of 2 gives snapshots[1]. If it never comes, the failure is recorded and
    // null is returned.
    Json snapshot_wait(std::size_t count) {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, test::ceiling(5s), [&] { return snapshots.size() >= count; }));
        return snapshots.size() >= count ? snapshots[count - 1] : Json();
    }

    boost::asio::io_context io;
    // Without this, run would return as soon as there was nothing to do, and the threads would be
    // gone before the server started.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> threads;
    // Declared after the io_context, so it is destroyed before it.
    std::shared_ptr<host::StudioLinkHandle> handle;
    // Guards the three vectors below, which are filled on the runtime threads and read on the test
    // thread.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Json> snapshots;
    std::vector<std::size_t> pending_at_snapshot;  // commands waiting when each snapshot was taken
    std::vector<std::pair<Json, std::vector<core::StudioLine>>> outputs;
};

TEST_F(StudioLinkTest, HandshakeQueuesCapabilitiesFirstAndCommandsReachTheWaitingPoll) {
    start();
    EXPECT_EQ(exchange({.method = "GET", .target = "/studio/ping"}).body, R"({"ok":true,"protocol":2})");
    const Answer first = hello(R"(,"place":"Obby","placeId":42,"gameId":7,"build":"b1")");
    // Sessions and commands draw their numbers from one counter. This hello makes session s1 and
    // its capabilities command c2, the run command below becomes c3, and the next plugin is
    // therefore s4.
    EXPECT_EQ(first.body, R"({"session":"s1","protocol":2,"pollWait":25})");
    EXPECT_NE(first.head.find("application/json"), std::string::npos);
    // The capabilities are null until the plugin has answered the first command, and that answer
    // brings a snapshot of its own.
    EXPECT_EQ(snapshot_wait(1)[0]["caps"], Json());

    EXPECT_EQ(poll("s1").body, R"({"commands":[{"id":"c2","name":"capabilities","args":{}}]})");
    EXPECT_EQ(event({{"session", "s1"}, {"kind", "result"}, {"id", "c2"}, {"ok", true}, {"value", {{"eval", true}}}}).body,
              "{}");
    EXPECT_EQ(snapshot_wait(2)[0]["caps"], (Json{{"eval", true}}));

    // A poll sent as POST without a body is taken as well as a GET.
    auto waiting = exchange_later({.method = "POST", .target = "/studio/poll?session=s1&wait=20"});
    // Only once the poll is parked does the request below show delivery to a waiting poll; sent
    // any sooner, the command might merely be picked up from the queue.
    wait_until([&] { return parked("s1"); });
    auto answer = request("s1", "run", {{"mode", "play"}}, test::ceiling(10s));
    const Answer delivered = waiting.get();
    EXPECT_EQ(delivered.body, R"({"commands":[{"id":"c3","name":"run","args":{"mode":"play"}}]})");

    // Another plugin cannot answer for s1; the command stays pending until s1 does.
    const std::string other = hello().json()["session"];
    EXPECT_EQ(other, "s4");
    // The reply is the same empty object a valid result gets, so the other plugin cannot tell from
    // it that the command belongs to someone else.
    EXPECT_EQ(event({{"session", other}, {"kind", "result"}, {"id", "c3"}, {"ok", true}, {"value", "forged"}}).body, "{}");
    EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout);
    // With ok false, the value is handed to the requester as the error text.
    event({{"session", "s1"}, {"kind", "result"}, {"id", "c3"}, {"ok", false}, {"value", "no such instance"}});
    EXPECT_EQ(answer.get().dump(), R"({"ok":false,"error":"no such instance"})");
    EXPECT_EQ(event({{"session", "s1"}, {"kind", "result"}, {"id", "c3"}, {"ok", true}}).body, "{}")
        << "a second result for the id finds nothing";
}

TEST_F(StudioLinkTest, QueuedCommandsArriveTogetherAndUnknownSessionsAnswerAtOnce) {
    start();
    const std::string id = connect("", Json::object());
    const auto queued = [&](std::size_t count) {
        return session_field(id, [count](const host::StudioSession& s) { return s.queue.size() == count; });
    };
    auto first = request(id, "one", Json::array({1}), test::ceiling(10s));
    // The requests start on two runtime threads; the first is queued before the second is made.
    wait_until([&] { return queued(1); });
    auto second = request(id, "two", Json::object(), test::ceiling(10s));
    wait_until([&] { return queued(2); });
    // One poll empties the whole queue, and the commands come out in the order they were asked
    // for.
    const Json commands = poll(id).json()["commands"];
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::make_pair(commands[0]["name"], commands[1]["name"]), std::make_pair(Json("one"), Json("two")));
    EXPECT_FALSE(session_field(id, [](const host::StudioSession& s) { return s.idle_since.has_value(); }))
        << "a poll answered from the queue leaves the session without an idle stamp";

    // The time allowed is ten seconds, but an unknown session is answered without waiting for it.
    EXPECT_EQ(request("s99", "run", {}, test::ceiling(10s)).get().dump(), R"({"ok":false,"error":"no such Studio session"})");
    // An already timed-out command is still delivered, and its late result is ignored.
    EXPECT_EQ(request(id, "late", {}, 0ms).get().dump(), R"({"ok":false,"error":"Studio did not answer in time"})");
    const Json late = poll(id).json()["commands"];
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0]["name"], "late");
    EXPECT_EQ(event({{"session", id}, {"kind", "result"}, {"id", late[0]["id"]}, {"ok", true}}).body, "{}");
    // The result for the late command must not have completed either of the earlier two, which
    // were delivered and are still unanswered.
    for (auto* pending : {&first, &second}) {
        EXPECT_EQ(pending->wait_for(0ms), std::future_status::timeout);
    }
    EXPECT_EQ(poll("s99").body, R"({"stale":true})");
    // A poll that names no session gets the same stale answer as one that names an unknown
    // session.
    EXPECT_EQ(exchange({.method = "GET", .target = "/studio/poll"}).body, R"({"stale":true})");
}

TEST_F(StudioLinkTest, ASecondPollEndsTheFirstAndBothAnswerEmpty) {
    start();
    const std::string id = connect("", Json::object());
    auto older = exchange_later({.method = "GET", .target = "/studio/poll?session=" + id + "&wait=20"});
    // Makes sure which poll is the older one; without it the two could arrive in either order.
    wait_until([&] { return parked(id); });
    const auto started = std::chrono::steady_clock::now();
    // The newer poll does not take over the older one's place: it is answered empty as well, long
    // before its 20 seconds are up.
    const Answer newer = poll(id, 20);
    EXPECT_EQ(older.get().body, R"({"commands":[]})");
    EXPECT_EQ(newer.body, R"({"commands":[]})");
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(5s)) << "neither waited out its time";
    // Both polls have ended without commands, so the session holds none and the idle stamp is set.
    EXPECT_TRUE(session_field(id, [](const host::StudioSession& s) { return s.idle_since && !s.parked; }));
}

TEST_F(StudioLinkTest, AHangUpMidPollIsSeenAtOnceAndTheWatchdogFailsItsCommand) {
    // The silence limit is far beyond the length of this test, so only the idle limit of 300 ms
    // can remove the session.
    start(host::LinkTimes{.sweep = 100ms, .silence_ms = 70000, .idle_ms = 300});
    const std::string id = connect("", Json::object());
    {
        // The socket closes at the end of this block, and that close is the hang-up. The poll had
        // asked for 24 seconds, so an idle stamp soon afterwards can come only from the link
        // noticing it.
        test::Socket plugin;
        ASSERT_TRUE(plugin.connect(handle->port));
        plugin.send_all(request_text({.method = "GET", .target = "/studio/poll?session=" + id + "&wait=24"}));
        wait_until([&] { return parked(id); });
    }
    wait_until([&] { return session_field(id, [](const host::StudioSession& s) { return s.idle_since && !s.parked; }); });
    const std::size_t before = snapshot_count();
    // The timeout is a minute and nobody polls any more, so the error has to come from the
    // watchdog and not from the request running out of time.
    auto answer = request(id, "run", {}, test::ceiling(60s));
    EXPECT_EQ(answer.get().dump(), R"({"ok":false,"error":"the Studio plugin stopped answering"})");
    EXPECT_EQ(snapshot_wait(before + 1), Json::array());
    {
        std::lock_guard guard(lock);
        // The count taken before the request is also the index of the next snapshot, the one that
        // reports the removal. One command was still pending at that moment.
        EXPECT_EQ(pending_at_snapshot[before], 1u) << "the removal is reported before its command fails";
    }
    EXPECT_EQ(poll(id).body, R"({"stale":true})");
}

TEST_F(StudioLinkTest, TheWatchdogsTwoLimits) {
    // The two limits lie far apart, 200 ms idle against 3000 ms silence, so the order in which the
    // sessions vanish tells which limit was applied.
    start(host::LinkTimes{.sweep = 50ms, .silence_ms = 3000, .idle_ms = 200});
    // Answered at once from its queue, then gone: no idle stamp, so only the silence limit applies.
    const std::string quiet = connect("", Json::object());
    // Its poll waited out its second and ended: the idle limit applies.
    const std::string idle = hello().json()["session"];
    // A poll answered from the queue leaves no idle stamp, so a second poll is needed that finds
    // nothing and runs out after its one second.
    poll(idle);            // capabilities, at once
    EXPECT_EQ(poll(idle, 1).body, R"({"commands":[]})");
    const auto ended = std::chrono::steady_clock::now();
    wait_until([&] { return !session_field(idle, [](const host::StudioSession&) { return true; }); });
    EXPECT_TRUE(session_field(quiet, [](const host::StudioSession&) { return true; }))
        << "the idle limit passed long before the silence limit";
    // Half the silence limit at most, which means the session can have gone only by the idle
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - ended, test::ceiling(1500ms));
    // The quiet session goes too in the end, once the silence limit has passed.
    wait_until([&] { return host::link_sessions_count(*handle->link) == 0; });

    // A sweep that removes nothing reports nothing.
    const std::size_t before = snapshot_count();
    // No session is left now, so this sweep has nothing to remove, whether or not the server's own
    // sweeps run beside it.
    host::link_sweep(*handle->link, host::unix_ms_now());
    EXPECT_EQ(snapshot_count(), before);
}

TEST_F(StudioLinkTest, AClockSetForwardExpiresEverySessionWithOneSnapshotEach) {
    start();
    hello();
    hello(R"(,"peer":"server")");
    hello(R"(,"peer":"client")");
    snapshot_wait(3);
    // The sweep is given the time as an argument, so a clock that jumped by just over 70 seconds
    // can be played without waiting.
    host::link_sweep(*handle->link, host::unix_ms_now() + 70001);
    // The three hellos gave snapshots one to three, and each removal adds one more with two, one
    // and no sessions left. Waiting for the sixth first means the other two are already there.
    EXPECT_EQ(snapshot_wait(6), Json::array());
    EXPECT_EQ(snapshot_wait(5).size(), 1u);
    EXPECT_EQ(snapshot_wait(4).size(), 2u);
}

TEST_F(StudioLinkTest, EventsChangeOnlyWhatTheirKindAndPeerAllow) {
    start();
    const std::string edit = hello(R"(,"place":"Racing Game","placeId":42)").json()["session"];
    const std::string client = hello(R"(,"peer":"client","place":"Game","placeId":42)").json()["session"];
    snapshot_wait(2);
    // The number of snapshots accounted for so far. Each expected change raises it and waits for
    // that snapshot, so the check below always compares against the latest expected count.
    std::size_t seen = 2;
    const auto unchanged = [&] { return snapshot_count() == seen; };

    event({{"session", edit}, {"kind", "place"}, {"place", "Racing Game"}});
    event({{"session", edit}, {"kind", "place"}, {"place", ""}});
    event({{"session", client}, {"kind", "place"}, {"place", "Renamed Client"}});
    EXPECT_TRUE(unchanged()) << "the same name, an empty one, or a client's name change nothing";
    event({{"session", edit}, {"kind", "place"}, {"place", "Racing Game 2"}});
    // Both sessions carry place id 42. The client called itself Game at its hello, and is still
    // shown under the name the edit session has just taken.
    Json views = snapshot_wait(++seen);
    for (const Json& view : views)
        EXPECT_EQ(view["place"], "Racing Game 2") << "the client shows its edit session's new name";

    event({{"session", client}, {"kind", "run"}, {"run", "play"}});
    views = snapshot_wait(++seen);
    event({{"session", client}, {"kind", "run"}, {"run", "play"}});
    EXPECT_TRUE(unchanged());
    // A run event without its field puts the state back to edit, in every view.
    event({{"session", client}, {"kind", "run"}});
    views = snapshot_wait(++seen);
    for (const Json& view : views)
        EXPECT_EQ(view["run"], "edit");

    std::uint64_t last_seen = 0;
    // Uses the reader to copy the time out under the lock; what it returns is of no interest here.
    session_field(client, [&](const host::StudioSession& s) { return last_seen = s.info.last_seen; });
    std::this_thread::sleep_for(5ms);  // lets the clock move on, so the refresh shows
    // An unknown kind, or none at all, changes nothing that is reported but still counts as a sign
    // of life.
    EXPECT_EQ(event({{"session", client}, {"kind", "wave"}}).body, "{}");
    EXPECT_EQ(event({{"session", client}}).body, "{}");
    EXPECT_TRUE(session_field(client, [&](const host::StudioSession& s) { return s.info.last_seen > last_seen; }));
    // The body must be an object. A list around a valid one names no session, and is answered like
    // an unknown session.
    EXPECT_EQ(event(Json::array({{"session", client}})).body, R"({"stale":true})");
    EXPECT_EQ(event({{"kind", "run"}}).body, R"({"stale":true})");
    EXPECT_EQ(event({{"session", "s77"}, {"kind", "log"}, {"dropped", 3}}).body, R"({"stale":true})");
    // A result for an id nobody is waiting for is accepted without a word and reported nowhere.
    EXPECT_EQ(event({{"session", client}, {"kind", "result"}, {"id", "c404"}, {"ok", true}}).body, "{}");
    EXPECT_TRUE(unchanged());

    event({{"session", client}, {"kind", "log"}});
    event({{"session", client}, {"kind", "log"}, {"lines", Json::array({{{"m", "hi"}, {"k", "warn"}}})}});
    // Held to the end of the test, so the outputs can be read while the runtime threads might
    // still add to them.
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, test::ceiling(5s), [&] { return !outputs.empty(); }));
    ASSERT_EQ(outputs.size(), 1u) << "a batch without lines is not handed on";
    // The view that comes with the lines has the edit session's name for the place too, along with
    // the client's role.
    EXPECT_EQ(std::make_pair(outputs[0].first["place"], outputs[0].first["role"]),
              std::make_pair(Json("Racing Game 2"), Json("client-1")));
    EXPECT_EQ(outputs[0].second.at(0).message, "hi");
}

TEST_F(StudioLinkTest, HttpRefusalsComeBeforeTheTokenIsRead) {
    start();
    // Several malformed requests below carry this token on purpose. If the token were looked at
    // first they would all give 401, so their 405, 415, 400 and 413 show the order of the checks.
    const std::string wrong = "nope";
    // Seventeen characters open the object and one closes it, so the padding makes exactly 2 MiB,
    // which is still accepted. The oversized case below has 6 + (2 MiB - 7) + 2 characters, one
    // more than the limit.
    const std::string exactly_limit = "{\"session\":\"none\"" + std::string(2 * 1024 * 1024 - 18, ' ') + "}";
    struct Case {
        Call call;
        int status;
        const char* body;
    };
    // The near-miss tokens differ from the right one only in their last character. An Origin
    // header is refused even when it is empty, and the Host must name the loopback address and the
    // bound port, in any letter case. The protocol must be the integer 2: neither 2.0 nor a list
    // holding the right object will do.
    const Case cases[] = {
        {{.method = "GET", .target = "/studio/hello", .token = wrong}, 405, ""},
        {{.method = "GET", .target = "/studio/event"}, 405, ""},
        {{.method = "PUT", .target = "/studio/ping"}, 405, ""},
        {{.method = "GET", .target = "/studio"}, 404, ""},
        {{.method = "GET", .target = "/studio/ping/"}, 404, ""},
        {{.target = "/studio/hello", .body = "{}", .type = "text/plain", .token = wrong}, 415, ""},
        {{.target = "/studio/hello", .body = "{\"protocol\":", .token = wrong}, 400, ""},
        {{.target = "/studio/event", .body = "{\"session\":\"\xC3\"}", .token = wrong}, 400, ""},
        {{.target = "/studio/event", .body = "{\"m\":\"" + std::string(2 * 1024 * 1024 - 7, 'x') + "\"}", .token = wrong},
         413, ""},
        {{.method = "GET", .target = "/studio/poll?session=s1&wait=-1", .token = wrong}, 400, ""},
        {{.method = "GET", .target = "/studio/poll?session=s1&session=s2", .token = wrong}, 400, ""},
        // Past the HTTP layer the token decides, and nothing else is looked at.
        {{.target = "/studio/hello", .body = "{\"protocol\":2}", .token = wrong}, 401, R"({"error":"bad token"})"},
        {{.method = "GET", .target = "/studio/ping", .token = std::string(k_token).substr(0, 47) + "0"}, 401,
         R"({"error":"bad token"})"},
        {{.method = "GET", .target = "/studio/ping", .token = std::string(k_token).substr(0, 47) + "\xFF"}, 401,
         R"({"error":"bad token"})"},
        {{.method = "GET", .target = "/studio/ping", .token = ""}, 401, R"({"error":"bad token"})"},
        {{.method = "GET", .target = "/studio/ping", .extra = "Origin:\r\n"}, 401, R"({"error":"bad token"})"},
        {{.method = "GET", .target = "/studio/ping", .extra = "Origin: http://127.0.0.1\r\n"}, 401,
         R"({"error":"bad token"})"},
        {{.method = "GET", .target = "/studio/ping", .host = "attacker.example:" + std::to_string(handle->port)}, 401,
         R"({"error":"bad token"})"},
        {{.method = "GET", .target = "/studio/poll?wait=3", .host = "localhost:1"}, 401, R"({"error":"bad token"})"},
        // Then the handlers' own answers.
        {{.target = "/studio/hello"}, 409, R"({"error":"protocol mismatch — reinstall the plugin from Corvanta"})"},
        {{.target = "/studio/hello", .body = "{\"protocol\":2.0}"}, 409,
         R"({"error":"protocol mismatch — reinstall the plugin from Corvanta"})"},
        {{.target = "/studio/hello", .body = "[{\"protocol\":2}]"}, 409,
         R"({"error":"protocol mismatch — reinstall the plugin from Corvanta"})"},
        {{.target = "/studio/event", .body = exactly_limit}, 200, R"({"stale":true})"},
        {{.method = "POST", .target = "/studio/ping", .host = "LOCALHOST:" + std::to_string(handle->port)}, 200,
         R"({"ok":true,"protocol":2})"},
    };
    // An empty expected body means the refusal is a bare status. The label printed on failure is
    // only method and target, which several cases share.
    for (const Case& one : cases) {
        const Answer answer = exchange(one.call);
        EXPECT_EQ(answer.status, one.status) << one.call.method << " " << one.call.target;
        EXPECT_EQ(answer.body, one.body) << one.call.method << " " << one.call.target;
    }
}

TEST_F(StudioLinkTest, SilentConnectionsAndWaitingPollsHoldUpNoOtherRequest) {
    start();
    const std::string id = connect("", Json::object());
    // The parked poll and the unfinished request below are two connections that wait, and the
    // runtime has two threads. If each kept a thread to itself, nothing would be left to answer
    // the pings.
    auto waiting = exchange_later({.method = "GET", .target = "/studio/poll?session=" + id + "&wait=3"});
    test::Socket silent;
    ASSERT_TRUE(silent.connect(handle->port));
    silent.send_all("POST /studio/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // and never the rest
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(exchange({.method = "GET", .target = "/studio/ping"}).status, 200);
    EXPECT_EQ(hello().status, 200);
    // The poll still ends by its own time and answers empty, so the other traffic neither cut it
    // short nor lost it.
    EXPECT_EQ(waiting.get().body, R"({"commands":[]})");
}

TEST_F(StudioLinkTest, KeepAliveCarriesManyRequestsOnOneConnection) {
    start();
    test::Socket plugin;
    ASSERT_TRUE(plugin.connect(handle->port));
    // Written out by hand because request_text asks for the connection to be closed. All three
    // requests go out in one send, so the server must also keep what it has read beyond the first.
    std::string pings;
    const std::string host = "Host: localhost:" + std::to_string(handle->port) + "\r\n";
    for (int round = 0; round < 3; ++round)
        pings += "GET /studio/ping HTTP/1.1\r\n" + host + "X-Corvanta-Token: " + k_token + "\r\n\r\n";
    ASSERT_TRUE(plugin.send_all(pings));
    EXPECT_TRUE(plugin.read_until_count(R"({"ok":true,"protocol":2})", 3));
}

TEST_F(StudioLinkTest, BeyondTwoHundredFiftySixConnectionsNewOnesAreClosed) {
    start();
    std::vector<std::unique_ptr<test::Socket>> held;
    // These fill every place and stay open through held; none of them ever completes a request.
    for (int at = 0; at < 256; ++at) {
        held.push_back(std::make_unique<test::Socket>());
        ASSERT_TRUE(held.back()->connect(handle->port));
        // A byte, so each is a connection the server has taken in, not one still in the backlog.
        held.back()->send_all("G");
    }
    // Closed unanswered: a connection the server served would answer the ping.
    wait_until([&] {
        // Tried again on a fresh connection each time, since a ping may still be answered until
        // the server has taken in all the held ones.
        test::Socket extra;
        if (!extra.connect(handle->port))
            return false;
        extra.send_all(request_text({.method = "GET", .target = "/studio/ping"}));
        return extra.read_all().empty();
    });
    held.clear();
    // The server notices the closed connections in its own time, so the first pings afterwards may
    // still be turned away.
    wait_until([&] { return exchange({.method = "GET", .target = "/studio/ping"}).status == 200; });
}

TEST_F(StudioLinkTest, ShutdownAnswersEveryWaiterAndMakesNoSessionAfterIt) {
    start();
    // One session will have a poll waiting and the other a command queued with no poll to fetch
    // it, so shutdown has to settle both kinds of waiter.
    const std::string parked_id = connect("", Json::object());
    const std::string busy_id = connect("", Json::object());
    auto waiting = exchange_later({.method = "GET", .target = "/studio/poll?session=" + parked_id + "&wait=20"});
    wait_until([&] { return parked(parked_id); });
    auto asked = request(busy_id, "run", {{"mode", "play"}}, test::ceiling(30s));
    // The request starts on a runtime thread; without this wait, shutdown could come first and the
    // request would find no session instead.
    wait_until([&] { return session_field(busy_id, [](const host::StudioSession& s) { return s.queue.size() == 1; }); });
    // A requester that has already gone: its answer has nowhere to go and is dropped.
    auto orphan = host::studio_request_queue(*handle->link, busy_id, "orphan", Json::object());
    ASSERT_TRUE(std::holds_alternative<host::RequestQueued>(orphan));
    // Dropping the slot takes away the receiving side while the command itself stays registered,
    // so shutdown must cope with a delivery that nobody takes.
    std::get<host::RequestQueued>(orphan).slot.reset();
    const std::size_t snapshots_before = snapshot_count();

    const host::LinkShutdown ended = host::link_shutdown(*handle->link);
    EXPECT_EQ(ended.polls_written.size(), 1u) << "only the poll that was waiting";
    EXPECT_EQ(waiting.get().body, R"({"stale":true})");
    ASSERT_EQ(asked.wait_for(test::ceiling(5s)), std::future_status::ready) << "answered, not left to time out";
    EXPECT_EQ(asked.get().dump(), R"({"ok":false,"error":"Corvanta is shutting down"})");
    EXPECT_EQ(host::link_sessions_count(*handle->link), 0u);
    {
        std::lock_guard pending(handle->link->pending_lock);
        // This covers the orphan too: its entry is cleared although its answer could not be
        // delivered.
        EXPECT_TRUE(handle->link->pending.empty());
    }
    EXPECT_EQ(snapshot_count(), snapshots_before) << "the sessions callback is not told";

    // A plugin that heard "stale" looks for the link again; the exit is under way, so it is not
    // found and gets no session.
    const Answer ping = exchange({.method = "GET", .target = "/studio/ping"});
    EXPECT_EQ(ping.status, 503);
    EXPECT_EQ(ping.body, R"({"error":"Corvanta is shutting down"})");
    const Answer again = hello();
    EXPECT_EQ(again.status, 503);
    EXPECT_EQ(again.body, R"({"error":"Corvanta is shutting down"})");
    EXPECT_EQ(host::link_sessions_count(*handle->link), 0u);
    // A poll is still answered with stale during shutdown, not with the 503 that ping and hello
    // get.
    EXPECT_EQ(poll(parked_id).body, R"({"stale":true})");
    // With its session removed, a new request fails at once and does not wait for a plugin that
    // can no longer connect.
    EXPECT_EQ(request(busy_id, "run", {}, test::ceiling(5s)).get().dump(),
              R"({"ok":false,"error":"no such Studio session"})");
    EXPECT_EQ(snapshot_count(), snapshots_before);
    EXPECT_TRUE(host::link_shutdown(*handle->link).polls_written.empty()) << "a second shutdown finds nothing";
}

TEST_F(StudioLinkTest, ShutdownsWaitReturnsOnlyOnceTheParkedAnswerIsOnTheSocket) {
    start();
    const std::string id = connect("", Json::object());
    test::Socket plugin;
    ASSERT_TRUE(plugin.connect(handle->port));
    // Kept alive, so the server's close can never be what delivers the answer.
    plugin.send_all("GET /studio/poll?session=" + id + "&wait=20 HTTP/1.1\r\nHost: 127.0.0.1:" +
                    std::to_string(handle->port) + "\r\nX-Corvanta-Token: " + k_token + "\r\n\r\n");
    // Shutdown has to find the poll parked, or there would be no answer to wait for.
    wait_until([&] { return parked(id); });

    const host::LinkShutdown ended = host::link_shutdown(*handle->link);
    // The number returned is how many parked answers were written within the limit, here the
    // single one.
    EXPECT_EQ(ended.wait_written(test::ceiling(5s)), 1u);
    // The process ends here at exit: nothing on the runtime runs any more.
    io.stop();
    for (auto& thread : threads)
        thread.join();
    // The fixture's destructor joins whatever is in this list, and joining a thread a second time
    // throws.
    threads.clear();
    EXPECT_TRUE(plugin.read_until_count(R"({"stale":true})", 1)) << "the answer was not written when the wait returned";
}

TEST_F(StudioLinkTest, AnAnswerThatCannotBeWrittenHoldsTheShutdownOnlyForItsLimit) {
    start();
    const std::string id = connect("", Json::object());
    test::Socket plugin;
    ASSERT_TRUE(plugin.connect(handle->port));
    plugin.send_all(request_text({.method = "GET", .target = "/studio/poll?session=" + id + "&wait=20"}));
    wait_until([&] { return parked(id); });
    // A runtime that no longer runs never writes the answer.
    io.stop();
    for (auto& thread : threads)
        thread.join();
    threads.clear();

    const host::LinkShutdown ended = host::link_shutdown(*handle->link);
    const auto started = std::chrono::steady_clock::now();
    // None written is the expected outcome, and the call must come back with it rather than wait
    // for a runtime that has stopped.
    EXPECT_EQ(ended.wait_written(200ms), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(5s)) << "the wait is bounded by its limit";
}

// These bind the link's own range, so CTest runs them one at a time under a resource lock.
class StudioLinkPorts : public StudioLinkTest {};

TEST_F(StudioLinkPorts, AHeldPortIsSkippedAndAllFiveHeldIsOneErrorLine) {
    // Takes the first port of the range itself. If another program has it, the test is skipped,
    // since the setup would no longer be its own doing.
    test::Socket first_held;
    if (!first_held.listen_on(core::studio_link_ports[0]))
        GTEST_SKIP() << "port 34990 is taken on this machine";
    {
        // A mark for this part alone, and another for the second part, keep the log lines of the
        // two attempts apart.
        test::RingMark mark;
        host::StudioLinkServe serve;
        serve.token = k_token;
        auto bound = host::studio_link_serve(io, std::move(serve));
        ASSERT_TRUE(bound);
        // A held port is not an error: the link moves on to another one and logs the address it
        // really got.
        EXPECT_NE(bound->port, core::studio_link_ports[0]);
        EXPECT_EQ(mark.lines_with({"corvanta_host::studio::link",
                                   "studio link listening on http://127.0.0.1:" + std::to_string(bound->port)})
                      .size(),
                  1u);
    }
    std::vector<std::unique_ptr<test::Socket>> others;
    for (std::size_t at = 1; at < core::studio_link_ports.size(); ++at) {
        // A port something else holds already (the link above, for one) counts as held the same.
        others.push_back(std::make_unique<test::Socket>());
        // The result is ignored on purpose, because failing to listen means the port is held by
        // something else, which serves the test equally well.
        others.back()->listen_on(core::studio_link_ports[at]);
    }
    test::RingMark mark;
    host::StudioLinkServe serve;
    serve.token = k_token;
    // With no port left the serve call gives back an empty handle, and the log has one error line
    // for the whole range instead of one for each port.
    EXPECT_FALSE(host::studio_link_serve(io, std::move(serve)));
    EXPECT_EQ(mark.lines_with({"ERROR", "corvanta_host::studio::link",
                               "studio link could not bind any port in [34990, 34991, 34992, 34993, 34994]"})
                  .size(),
              1u);
}

}  // namespace link_test
}  // namespace
