// The dashboard's link to its media helper against stand-in helpers that the tests write into a
// resources folder of their own: starts, answers and their deadline, state lines, the pause after
// a stop, ids across restarts, a missing or unusable program, and the quit.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "host/media/helper_link.hpp"
#include "platform/process/job.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace helper_link_test {

// Each request's value says what the stand-in does with it; every start is logged beside it.
constexpr const char* k_stand_in = R"(#!/usr/bin/env python3
import json, os, sys, time

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "starts.log"), "a") as log:
    log.write(json.dumps({"argv": sys.argv, "pid": os.getpid()}) + "\n")

held = []

def answer(request):
    sys.stdout.write(json.dumps({"id": request["id"], "ok": True, "name": request["name"], "value": request["value"]}) + "\n")

for line in sys.stdin:
    request = json.loads(line)
    if request.get("name") == "quit":
        sys.exit(0)
    asked = request["value"] if isinstance(request.get("value"), dict) else {}
    for text in asked.get("print", []):
        sys.stdout.write(text + "\n")
    if "print_long" in asked:
        sys.stdout.write('"' + "x" * asked["print_long"] + '"\n')
    sys.stdout.flush()
    if "print_bytes" in asked:
        sys.stdout.buffer.write(bytes.fromhex(asked["print_bytes"]) + b"\n")
        sys.stdout.buffer.flush()
    if asked.get("exit"):
        sys.exit(0)
    time.sleep(asked.get("sleep", 0))
    if asked.get("hold"):
        held.append(request)
        continue
    answer(request)
    if asked.get("release"):
        for waiting in held:
            answer(waiting)
        held.clear()
    sys.stdout.flush()
)";

// The test thread starts coroutines on m_io, which one background thread runs, and blocks on
// futures for their results. Each test gets its own resources folder, so nothing is there to start
// until the test calls program_write.
class HelperLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::job_subreaper_enable(); }

    // The thread starts in the body, after all members are built, because it uses m_io at once.
    // The work guard keeps m_io.run() from returning while nothing is queued. m_resources must be
    // in place before helper_make asks for the resources folder.
    HelperLinkTest() : m_work(boost::asio::make_work_guard(m_io)), m_resources("CORVANTA_RESOURCES", m_folder.path().c_str()) {
        m_thread = std::thread([this] { m_io.run(); });
        m_helper = helper_make();
    }

    // Quitting is itself a coroutine on m_io, so it has to come before the guard is released and
    // the context stopped; afterwards run() would wait for a thread that no longer serves it.
    ~HelperLinkTest() override {
        for (auto& helper : m_helpers)
            run(host::media_helper_quit(helper));
        // Without the join, m_thread would still be joinable when destroyed, which ends the
        // process through std::terminate.
        m_work.reset();
        m_io.stop();
        m_thread.join();
    }

    // A record as start-up makes it, found through CORVANTA_RESOURCES, on the test's clock.
    std::shared_ptr<host::MediaHelper> helper_make() {
        auto helper = std::make_shared<host::MediaHelper>();
        host::media_helper_describe(*helper, app::resources_dir(), 4242);
        // The lambda holds the fixture's address, so a record must not ask for the time after the
        // fixture is gone.
        helper->clock = [this] { return m_epoch + m_clock_ahead.load(); };
        // Kept so that the destructor can quit every record made here, the extra ones of a test as
        // well as m_helper.
        m_helpers.push_back(helper);
        return helper;
    }

    std::filesystem::path program() const { return m_folder / "media" / "corvanta-media-helper"; }
    std::filesystem::path starts_log() const { return m_folder / "media" / "starts.log"; }

    // Whatever stands at the path goes first, since an earlier case may have left a folder or a
    // file with another mode there. The mode is set after writing; passing 0644 gives a program
    // that exists but cannot be executed.
    void program_write(std::string_view text, unsigned mode = 0755) {
        std::filesystem::remove_all(program());
        file_write(program(), text);
        ::chmod(program().c_str(), mode);
    }

    std::vector<Json> starts() const {
        std::vector<Json> found;
        std::istringstream lines(file_text(starts_log()).value_or(""));
        for (std::string line; std::getline(lines, line);)
            found.push_back(Json::parse(line));
        return found;
    }

    template <typename T>
    std::future<T> spawn(boost::asio::awaitable<T> work) {
        // With use_future, an exception thrown inside the coroutine is rethrown by get() on the
        // test thread.
        return boost::asio::co_spawn(m_io, std::move(work), boost::asio::use_future);
    }

    template <typename T>
    T run(boost::asio::awaitable<T> work) {
        auto done = spawn(std::move(work));
        // The wait is bounded so that a link that hangs fails its test rather than blocking the
        // whole run. Throwing here leaves at once, because the destructor of a future made from a
        // promise does not wait.
        if (done.wait_for(ceiling(30s)) != std::future_status::ready)
            throw std::runtime_error("the link did not finish");
        return done.get();
    }
    void run(boost::asio::awaitable<void> work) {
        auto done = spawn(std::move(work));
        if (done.wait_for(ceiling(30s)) != std::future_status::ready)
            throw std::runtime_error("the link did not finish");
        done.get();
    }

    Json call(const std::string& name, Json value = nullptr, std::shared_ptr<host::MediaHelper> helper = nullptr) {
        return run(host::media_service(helper ? helper : m_helper, name, std::move(value)));
    }

    static Json answer_of(std::uint64_t id, const std::string& name, Json value) {
        return Json{{"id", id}, {"ok", true}, {"name", name}, {"value", std::move(value)}};
    }

    static Json failure(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

    // The separate load and store lose no update because only the test thread changes the offset.
    void clock_advance(std::chrono::seconds by) { m_clock_ahead = m_clock_ahead.load() + by; }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    // One runtime thread: requests spawned in turn take the link's lock in turn.
    std::thread m_thread;
    TempFolder m_folder;
    EnvOverride m_resources;
    // The link's clock stands still but for clock_advance, so that a pause is measured exactly.
    const std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
    // Atomic because the test thread advances it while the link may read the clock on the runtime
    // thread.
    std::atomic<std::chrono::steady_clock::duration> m_clock_ahead{std::chrono::steady_clock::duration::zero()};
    std::vector<std::shared_ptr<host::MediaHelper>> m_helpers;
    std::shared_ptr<host::MediaHelper> m_helper;
};

// "state" starts the program but uses up no id: the "play" that follows is answered as 1 and
// "next" as 2.
TEST_F(HelperLinkTest, FirstStateStartsTheHelperWithItsArgumentsAndFindsNothingPlaying) {
    program_write(k_stand_in);
    EXPECT_EQ(call("state"), Json::parse(R"({"available":false,"reason":"nothing is playing"})"));
    EXPECT_EQ(call("play", {{"n", 1}}), answer_of(1, "play", {{"n", 1}}));
    EXPECT_EQ(call("next"), answer_of(2, "next", nullptr));
    const auto started = starts();
    ASSERT_EQ(started.size(), 1u) << "one start serves every request";
    EXPECT_EQ(started[0]["argv"], Json::array({program().string(), "--exclude-pid", "4242"}));
}

// All cases share one helper and run in order, so the state left by one is what the next begins
// with. Lines that must be ignored are therefore expected to show the previous case's state, as
// "plain text" still shows the id of -7.
TEST_F(HelperLinkTest, WhatTheHelperPrintsBecomesTheStateOrIsLeftAside) {
    program_write(k_stand_in);
    const Json song = Json::parse(R"({"available":true,"title":"Song"})");
    struct Case {
        const char* what;
        Json asked;  // what the stand-in prints before it answers
        Json state;  // what "state" answers afterwards
    };
    // A whole number from zero up in "id" marks an answer; an id of text, a fraction or a negative
    // number leaves the line a state. The long line is a valid JSON text of 1048577 letters plus
    // two quotes, so its length alone keeps it from becoming the state. A printed null puts the
    // state back to nothing playing.
    const Case cases[] = {
        {"a state object", {{"print", {song.dump()}}}, song},
        {"an id that is text", {{"print", {R"({"id":"7"})"}}}, Json::parse(R"({"id":"7"})")},
        {"an id that is a fraction", {{"print", {R"({"id":7.5})"}}}, Json::parse(R"({"id":7.5})")},
        {"an id below zero", {{"print", {R"({"id":-7})"}}}, Json::parse(R"({"id":-7})")},
        {"plain text", {{"print", {"plain text"}}}, Json::parse(R"({"id":-7})")},
        {"an array", {{"print", {"[1,2]"}}}, Json::parse("[1,2]")},
        {"a text", {{"print", {R"("text")"}}}, "text"},
        {"a number", {{"print", {"42"}}}, 42},
        {"false", {{"print", {"false"}}}, false},
        {"a line ended by CR LF", {{"print", {"{\"cr\":1}\r"}}}, Json::parse(R"({"cr":1})")},
        {"a line over 1 MiB", {{"print_long", 1024 * 1024 + 1}}, Json::parse(R"({"cr":1})")},
        {"an answer nobody waits for", {{"print", {R"({"id":999,"ok":true})"}}}, Json::parse(R"({"cr":1})")},
        {"null", {{"print", {"null"}}}, Json::parse(R"({"available":false,"reason":"nothing is playing"})")},
    };
    // Counts the "play" calls only, since "state" takes no id; the thirteen cases are answered as
    // 1 to 13.
    std::uint64_t id = 0;
    for (const Case& one : cases) {
        // The answer comes after the printed lines on the same pipe, so they have been read.
        EXPECT_EQ(call("play", one.asked), answer_of(++id, "play", one.asked)) << one.what;
        // Shortened: a wrong state may be the line of over a mebibyte.
        const Json state = call("state");
        EXPECT_TRUE(state == one.state) << one.what << ": " << state.dump().substr(0, 200);
    }
}

TEST_F(HelperLinkTest, AnswersAreMatchedByIdInWhateverOrderTheyCome) {
    program_write(k_stand_in);
    call("state");
    auto held = spawn(host::media_service(m_helper, "pause", {{"hold", true}}));
    auto releasing = spawn(host::media_service(m_helper, "play", {{"release", true}}));
    EXPECT_EQ(releasing.get(), answer_of(2, "play", {{"release", true}}));
    EXPECT_EQ(held.get(), answer_of(1, "pause", {{"hold", true}}));
}

TEST_F(HelperLinkTest, AnAnswerAfterSixSecondsIsTooLate) {
    program_write(k_stand_in);
    auto late = helper_make();
    // Both helpers run and read before the clock matters.
    EXPECT_TRUE(call("play")["ok"].get<bool>());
    // These first calls take id 1 on each record and keep the interpreter's starting time out of
    // the measured waits.
    EXPECT_TRUE(call("play", nullptr, late)["ok"].get<bool>());

    auto in_time = spawn(host::media_service(m_helper, "play", {{"sleep", 5.9}}));
    auto too_late = spawn(host::media_service(late, "play", {{"sleep", 6.1}}));
    EXPECT_EQ(in_time.get(), answer_of(2, "play", {{"sleep", 5.9}}));
    EXPECT_EQ(too_late.get(), failure("the media helper did not answer"));

    // The late answer reaches a request that has given up: it is dropped, not taken for state,
    // and the next request gets its own answer.
    EXPECT_EQ(call("next", nullptr, late), answer_of(3, "next", nullptr));
    EXPECT_EQ(call("state", nullptr, late), Json::parse(R"({"available":false,"reason":"nothing is playing"})"));
}

// Requests 1 to 3 go to the first run; the third makes it exit with the second still unanswered.
// The pause is then probed at 0, 59 and 60 seconds of the fixture's clock.
TEST_F(HelperLinkTest, AHelperThatExitsIsGivenAMinuteBeforeItIsStartedAgain) {
    program_write(k_stand_in);
    const Json reported = Json::parse(R"({"available":true,"title":"first run"})");
    EXPECT_EQ(call("play", {{"print", {reported.dump()}}}), answer_of(1, "play", {{"print", {reported.dump()}}}));

    // Taken before either request is spawned, so the measured time covers both waits in full.
    const auto asked = std::chrono::steady_clock::now();
    auto waiting = spawn(host::media_service(m_helper, "pause", {{"hold", true}}));
    auto exiting = spawn(host::media_service(m_helper, "stop", {{"exit", true}}));
    EXPECT_EQ(waiting.get(), failure("the media helper did not answer"));
    EXPECT_EQ(exiting.get(), failure("the media helper did not answer"));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, host::media_answer_limit) << "each waits for its deadline";

    // A refused call takes no id: this one and the one at 59 seconds leave the next answer as 4,
    // straight after the three of the first run.
    EXPECT_EQ(call("play"), failure("no media session on this machine"));
    EXPECT_EQ(call("state"), Json::parse(R"({"available":false,"reason":"no media session on this machine"})"));
    clock_advance(59s);
    EXPECT_EQ(call("play"), failure("no media session on this machine"));
    EXPECT_EQ(starts().size(), 1u);

    clock_advance(1s);
    // The ids go on from the first run, and its last state stands until the new run reports.
    EXPECT_EQ(call("play"), answer_of(4, "play", nullptr));
    EXPECT_EQ(starts().size(), 2u);
    EXPECT_EQ(call("state"), reported);
}

TEST_F(HelperLinkTest, ALineThatIsNotUtf8StopsTheLink) {
    program_write(k_stand_in);
    EXPECT_EQ(call("play", {{"print_bytes", "7b22a2ff7d"}}), failure("the media helper did not answer"));
    EXPECT_EQ(call("play"), failure("no media session on this machine"));
}

// The first "state" finds no program and begins the minute; the "play" after it falls inside that
// minute.
TEST_F(HelperLinkTest, AMissingOrUnusableProgramIsLookedForAgainAfterAMinute) {
    EXPECT_EQ(call("state"), Json::parse(R"({"available":false,"reason":"no media session on this machine"})"));
    EXPECT_EQ(call("play"), failure("no media session on this machine")) << "within the minute nothing is tried";

    // For a script whose interpreter is missing, the kernel reports ENOENT although the script
    // itself exists, so this case gets as far as a start and fails there.
    const std::string refused = "the media helper would not start: " + std::string(std::strerror(ENOENT)) + " (os error 2)";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string error;
    };
    const Case cases[] = {
        {"missing", [] {}, "this build has no media helper"},
        {"a folder", [this] { std::filesystem::create_directories(program()); }, "this build has no media helper"},
        {"not executable", [this] { program_write(k_stand_in, 0644); }, "this build has no media helper"},
        {"an interpreter that is not there", [this] { program_write("#!/nonexistent/interpreter\n"); }, refused},
    };
    for (const Case& one : cases) {
        // Each case found unusable begins a new minute, so the clock has to move a full 60 seconds
        // before the next one is looked at.
        clock_advance(60s);
        std::filesystem::remove_all(program());
        one.make();
        EXPECT_EQ(call("play"), failure(one.error)) << one.what;
    }
    // A start that failed is tried again at once.
    EXPECT_EQ(call("play"), failure(refused));
    program_write(k_stand_in);
    // The id is 1 because none of the failed attempts before it used one up.
    EXPECT_EQ(call("play"), answer_of(1, "play", nullptr));
}

// The destructor quits the same record once more, so a second quit has to be harmless too.
TEST_F(HelperLinkTest, QuitEndsTheHelperAndDoesNothingWhenNoneRan) {
    run(host::media_helper_quit(m_helper));
    EXPECT_FALSE(std::filesystem::exists(starts_log()));

    program_write(k_stand_in);
    EXPECT_EQ(call("play"), answer_of(1, "play", nullptr));
    const int pid = starts().at(0)["pid"].get<int>();
    run(host::media_helper_quit(m_helper));
    // Cleared so that a value left by an earlier call cannot pass for the result of kill.
    errno = 0;
    // Signal 0 tests for the process without sending anything. A process that has exited but not
    // been waited for still counts as present, so ESRCH shows that the helper was reaped as well
    // as ended.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the helper is still there after the quit";
}

}  // namespace helper_link_test
}  // namespace
