// The plan and run commands through the router, as the page calls them: answered away from the
// thread that delivers page commands, every failure inside the answer, and a FIFO named like a
// checklist answered at once.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace plan_run_commands_test {

struct Answer {
    bool resolved = false;
    Json value;
};

class PlanRunCommands : public ::testing::Test {
protected:
    PlanRunCommands() {
        app.state = std::make_shared<app::State>();
        app.runtime = std::make_unique<app::Runtime>();
        app.router = std::make_unique<app::Router>(*app.runtime);
        app::commands_install(app);
    }

    Answer call(const std::string& name, Json args) {
        auto answered = std::make_shared<std::promise<std::pair<Answer, std::thread::id>>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            answered->set_value({Answer{resolved, resolved ? Json::parse(text) : Json(text)}, std::this_thread::get_id()});
        });
        EXPECT_TRUE(app.router->route(app::CommandCall{name, std::move(args), "main", reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(10s)), std::future_status::ready) << name;
        auto [answer, thread] = future.get();
        // The caller stands for the event loop, which must never wait on a file.
        EXPECT_NE(thread, std::this_thread::get_id()) << name;
        return answer;
    }

    Json answer_of(const std::string& name, Json args) {
        Answer answer = call(name, std::move(args));
        EXPECT_TRUE(answer.resolved) << name << ": " << answer.value.dump();
        return answer.value;
    }

    test::TempFolder temp;
    test::EnvOverride appdata{"APPDATA", temp.path().c_str()};
    std::filesystem::path plans = temp / "Corvanta" / "plans";
    app::Application app;
};

TEST_F(PlanRunCommands, PlansSavedListedAndDeleted) {
    const Json plan = Json::parse(R"({"name": "Morning", "tiles": [{"project": "p", "prompt": "{{ticket}}"}]})");
    EXPECT_EQ(answer_of("plan_save", {{"payload", {{"plan", plan}}}}), Json({{"ok", true}, {"file", "morning.json"}}));
    const Json listed = answer_of("plan_list", Json::object());
    ASSERT_EQ(listed["plans"].size(), 1u);
    EXPECT_EQ(listed["plans"][0]["fields"], Json::array({"ticket"}));
    EXPECT_EQ(answer_of("plan_save", {{"payload", "not an object"}}),
              Json({{"ok", false}, {"error", "there is no plan in that request"}}));
    EXPECT_EQ(answer_of("plan_delete", {{"file", "morning.json"}}), Json({{"ok", true}}));
    EXPECT_EQ(test::folder_names(plans), std::vector<std::string>{});

    // Missing or mistyped arguments are the routing layer's rejections.
    EXPECT_FALSE(call("plan_delete", {{"file", 3}}).resolved);
    EXPECT_FALSE(call("plan_save", Json::object()).resolved);
}

TEST_F(PlanRunCommands, RunsReadAndTicked) {
    const auto path = temp / "plan.md";
    test::file_write(path, "- [ ] one\n");
    const Json reading = answer_of("run_read", {{"path", path.string()}});
    EXPECT_EQ(reading["total"], 1);
    const Json payload = {{"path", path.string()}, {"key", reading["tasks"][0]["key"]}, {"mark", reading["tasks"][0]["mark"]}};
    EXPECT_EQ(answer_of("run_tick", {{"payload", payload}}), Json({{"ok", true}, {"already", false}}));
    EXPECT_EQ(test::file_text(path), "- [x] one\n");
    EXPECT_EQ(answer_of("run_tick", {{"payload", 7}}), Json({{"ok", false}, {"error", "that request does not name a task"}}));

    // Nobody ever opens the FIFO for writing: the answer must come all the same.
    ASSERT_EQ(::mkfifo((temp / "pipe.md").c_str(), 0600), 0);
    EXPECT_EQ(answer_of("run_read", {{"path", (temp / "pipe.md").string()}}),
              Json({{"ok", false}, {"error", "pipe.md could not be read: it is not a regular file"}}));

    EXPECT_FALSE(call("run_read", {{"path", nullptr}}).resolved);
    EXPECT_FALSE(call("run_tick", Json::object()).resolved);
}

}  // namespace plan_run_commands_test
}  // namespace
