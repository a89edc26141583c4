// view_ask against a window shell that records its sends: questions wait on the runtime without
// holding its threads, a send that reaches no page answers at once, an answer comes back whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "app/application.hpp"
#include "app/commands/view.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;
using Clock = std::chrono::steady_clock;

namespace {
namespace view_ask_test {

// The event loop is whichever thread posts; pages listen when `listening` says so.
class RecordingShell : public platform::Shell {
public:
    // Atomic because the test thread sets it while commands on the runtime read it.
    std::atomic<bool> listening{true};
    std::mutex lock;
    // The payloads of the view:ask events in order of arrival, appended under `lock`.
    std::vector<Json> asked;

    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string&) const override { return true; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main", "popout-1"}; }
    bool window_listens(const std::string&, const std::string&) const override { return listening; }
    // Runs on whichever runtime thread sends the question, so the append is locked. Payloads are
    // parsed so that tests can compare them as JSON and take the `rid` out, and other events are
    // dropped.
    void emit_to_window(const std::string&, const std::string& event, const std::string& payload) override {
        std::lock_guard guard(lock);
        if (event == "view:ask")
            asked.push_back(Json::parse(payload));
    }
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    void emit_all(const std::string&, const std::string&) override {}
    void post(std::function<void()> work) override { work(); }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void asset_scope_allow(const std::string&) override {}
};

// An application with one terminal session, term1, drawn by the window popout-1. A test calls
// ask(), which runs view_ask on the runtime. The question lands in the shell's `asked`, and the
// test then plays the page by resolving it, or leaves it to time out.
class ViewAskTest : public ::testing::Test {
protected:
    ViewAskTest() {
        app.state = std::make_shared<app::State>();
        auto owned = std::make_unique<RecordingShell>();
        // The application takes ownership below. This plain pointer stays for the tests to look
        // into the shell and is valid as long as `app` is.
        shell = owned.get();
        app.shell = std::move(owned);
        app.events.attach(shell);
        app.runtime = std::make_unique<app::Runtime>();
        auto session = std::make_shared<host::TermSession>();
        session->id = "term1";
        // The owner is the window that draws the session, which gives a question about term1
        // somewhere to go.
        session->state.owner = "popout-1";
        app.state->terminals.sessions.emplace("term1", session);
    }

    // The question's answer, delivered on the runtime.
    std::future<core::Result<Json>> ask(Json args) {
        // Shared, because ask() returns while the coroutine still has to fulfil the promise.
        auto answered = std::make_shared<std::promise<core::Result<Json>>>();
        auto future = answered->get_future();
        boost::asio::co_spawn(app.runtime->io(), ask_on_runtime(std::move(args), answered), boost::asio::detached);
        return future;
    }

    // The arguments come by value and `call` lives in the coroutine frame, so the reference handed
    // to view_ask stays valid while it is suspended. If view_ask threw, the promise would be
    // dropped unset and get() would report a broken promise.
    boost::asio::awaitable<void> ask_on_runtime(Json args, std::shared_ptr<std::promise<core::Result<Json>>> answered) {
        app::CommandCall call{"view_ask", std::move(args), "main", platform::PageReply(nullptr)};
        answered->set_value(co_await app::view_ask(app, call));
    }

    app::Application app;
    RecordingShell* shell = nullptr;
};

// No one resolves these questions, so each ends by its time-out. The test checks that waiting
// costs no thread, then that all the time-outs run side by side.
TEST_F(ViewAskTest, AThousandQuestionsToASilentWindowWaitWithoutHoldingTheRuntime) {
    const auto started = Clock::now();
    std::vector<std::future<core::Result<Json>>> answers;
    for (int i = 0; i < 1000; ++i)
        answers.push_back(ask(Json{{"id", "term1"}, {"cmd", "text"}}));

    // Every question is out, and the runtime still takes other work at once.
    for (int i = 0; i < test::ceiling(5000ms) / 10ms && shell->asked.size() < 1000; ++i)
        std::this_thread::sleep_for(10ms);
    {
        // Held only for this check, so the shell is free again before the answers are awaited.
        std::lock_guard guard(shell->lock);
        EXPECT_EQ(shell->asked.size(), 1000u);
    }
    std::promise<Clock::time_point> ran;
    const auto posted = Clock::now();
    // The handler notes the time itself, so the difference is how long the work sat in the queue,
    // not how long this thread took to wake up. Waiting on the future also keeps `ran` alive until
    // the handler has used it.
    boost::asio::post(app.runtime->io(), [&ran] { ran.set_value(Clock::now()); });
    EXPECT_LT(ran.get_future().get() - posted, test::ceiling(50ms));

    // A time-out is a successful answer holding null, not an error.
    for (auto& answer : answers) {
        auto result = answer.get();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, Json(nullptr));
    }
    const auto took = Clock::now() - started;
    // The lower bound shows that the questions really waited. The upper one shows that they waited
    // together: one after another, a thousand waits of five seconds would take 5000 s.
    EXPECT_GE(took, 5s);
    // The five seconds are the program's own limit; only the slack over it stretches.
    EXPECT_LT(took, 5s + test::ceiling(3s));
}

TEST_F(ViewAskTest, ASendThatReachesNoPageAnswersNullAtOnce) {
    // Set before the question is asked, so the send already finds no page listening.
    shell->listening = false;
    const auto started = Clock::now();
    auto result = ask(Json{{"id", "term1"}, {"cmd", "text"}}).get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Json(nullptr));
    // Far below the five-second limit, so the null cannot have come from a time-out.
    EXPECT_LT(Clock::now() - started, test::ceiling(1s));
    // A session no window draws takes no request id at all.
    EXPECT_EQ(*ask(Json{{"id", "nobody"}, {"cmd", "text"}}).get(), Json(nullptr));
}

TEST_F(ViewAskTest, TheAnswerComesBackAsItsDataAndBadArgumentsReject) {
    auto answer = ask(Json{{"id", "term1"}, {"cmd", "text"}, {"args", {{"lines", 5}}}});
    for (int i = 0; i < test::ceiling(5000ms) / 10ms && shell->asked.empty(); ++i)
        std::this_thread::sleep_for(10ms);
    Json question;
    {
        std::lock_guard guard(shell->lock);
        ASSERT_EQ(shell->asked.size(), 1u);
        // Copied under the lock, so the checks below can go on without it.
        question = shell->asked.front();
    }
    // The `rid` is compared with itself, so any number passes here. Whether it is the right one
    // shows in the next step, where resolving it has to release the waiting command.
    EXPECT_EQ(question, (Json{{"rid", question["rid"]}, {"id", "term1"}, {"cmd", "text"}, {"args", {{"lines", 5}}}}));
    app.state->view_requests.resolve(question["rid"].get<std::uint64_t>(), Json{{"text", "hello"}});
    auto result = answer.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"text", "hello"}}));

    // A missing key is an error, while an unknown session, as in the test above, is answered with
    // null.
    EXPECT_EQ(ask(Json{{"cmd", "text"}}).get().error(),
              "invalid args `id` for command `view_ask`: command view_ask missing required key id");
}

}  // namespace view_ask_test
}  // namespace
