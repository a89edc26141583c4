// Changing the known plugins against the real corvanta-plugins: switching one off and on, new
// setting values with a password kept sealed, a move to another slot, and the restart of the
// runtime, with its failure when the program is missing and its merging of restarts asked at once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/plugins/supervisor_start.hpp"
#include "host/base/permit_held.hpp"
#include "host/log/log.hpp"
#include "host/plugins/changes.hpp"
#include "host/plugins/loading.hpp"
#include "host/plugins/runtime.hpp"
#include "host/plugins/secrets.hpp"
#include "host/plugins/store.hpp"
#include "platform/process/job.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
using namespace std::chrono_literals;
using core::Json;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {
namespace changes_test {

// Shows where it runs and the settings it was given; the action answers while it is loaded.
constexpr std::string_view k_mover_main = R"(
corvanta.render({ kind = "label", id = "shown",
                  text = corvanta.slot .. " " .. tostring(corvanta.settings.a) .. " " .. tostring(corvanta.settings.token) })
corvanta.onAction(function() return "here" end)
)";

// Each test gets its own plugins folder, event loop and blocking pool, and makes its runtime with
// runtime_make once the saved state it needs is known. The runtime reports through a callback that
// stores events; the tests read them through count_of, drawn and wait_for. Calls to the host run
// as coroutines on the loop while the test's thread waits.
class PluginChanges : public ::testing::Test {
protected:
    // Runs once for the whole suite, before a test starts its first child process.
    static void SetUpTestSuite() {
        platform::job_subreaper_enable();
        host::log_init("info", "1");
    }

    // The loop's threads start only in the body, after all members have been built, and the guard
    // keeps them running while no work is queued. The one plugin written here offers two slots;
    // with no choice saved it runs in the first, "topbar".
    PluginChanges() : m_work(asio::make_work_guard(m_io)) {
        for (int i = 0; i < 2; ++i)
            m_threads.emplace_back([this] { m_io.run(); });
        fs::create_directories(m_temp / "resources");
        plugin_write("mover", R"(["topbar", "sidebar.foot"])",
                     R"([{"key": "a", "type": "number"}, {"key": "token", "type": "password"}])");
    }

    // The supervisor has to be stopped first, while the loop still runs: run() waits for a
    // coroutine, and after m_io.stop() nothing would ever finish it. The threads and the pool are
    // joined before the members they use are destroyed. A test that made no runtime skips the
    // first step.
    ~PluginChanges() override {
        if (m_runtime)
            run(host::supervisor_stop(m_runtime));
        m_work.reset();
        m_io.stop();
        for (auto& thread : m_threads)
            thread.join();
        m_blocking.join();
    }

    // Slot and settings are pasted into the manifest as raw JSON, so a single slot must be passed
    // with its own quotes and several as an array. Every plugin gets the same script, whatever
    // settings it declares.
    void plugin_write(const std::string& id, const std::string& slot, const std::string& settings) {
        file_write(m_temp / "plugins" / id / "plugin.json",
                   R"({"id": ")" + id + R"(", "name": ")" + id +
                       R"(", "version": "1.0.0", "main": "init.luau", "apiVersion": 1, "slot": )" + slot +
                       R"(, "settings": )" + settings + "}");
        file_write(m_temp / "plugins" / id / "init.luau", k_mover_main);
    }

    // The saved state is handed on by address, and callers pass temporaries that live only until
    // the end of their statement. With with_store false the capabilities get no store from here,
    // which is how a test makes sealing a password fail.
    std::shared_ptr<host::PluginRuntime> runtime_make(const Json& saved, bool with_store = true) {
        host::BlockingRun blocking = [this](std::function<void()> job) { asio::post(m_blocking, std::move(job)); };
        // Also kept in the fixture, so that the destructor can stop the supervisor even when a
        // test ended early.
        m_runtime = std::make_shared<host::PluginRuntime>(
            m_io.get_executor(), std::move(blocking), m_children, m_temp / "resources", m_temp / "plugins", &saved,
            [this](Json event) {
                // Events arrive on another thread than the one reading them, so the list is
                // changed under the lock, and each arrival wakes whoever waits in drawn or
                // wait_for.
                std::lock_guard guard(m_lock);
                m_events.push_back(std::move(event));
                m_arrived.notify_all();
            });
        if (with_store)
            m_runtime->capabilities->store = host::plugin_store_load(m_temp / "plugins");
        return m_runtime;
    }

    // Blocks until the coroutine is done, so it belongs on the test's thread; called from a thread
    // of the loop it would hold up the very loop it waits for.
    template <typename T>
    T run(asio::awaitable<T> work) {
        return asio::co_spawn(m_io, std::move(work), asio::use_future).get();
    }

    // Like run but without waiting, for tests that need several calls under way at once.
    template <typename T>
    std::future<T> spawn(asio::awaitable<T> work) {
        return asio::co_spawn(m_io, std::move(work), asio::use_future);
    }

    // The answer's data of an action, or its failure text.
    Json act(const std::string& id) {
        // Runtime and id are parameters, so the coroutine's frame owns its copies. Success and
        // failure both become a JSON value, which lets a test compare the result with "here" in
        // either case.
        auto wrapped = [](std::shared_ptr<host::PluginRuntime> runtime, std::string id) -> asio::awaitable<Json> {
            auto sending = host::supervisor_cmd(runtime, {{"cmd", "action"}, {"pluginId", id}, {"action", nullptr}});
            const auto answer = co_await std::move(sending);
            co_return answer ? *answer : Json(answer.error());
        };
        return run(wrapped(m_runtime, id));
    }

    // Counts events equal to the wanted one in every field. It does not wait, so an expectation on
    // it right after a change also says that the event was sent before the change answered.
    std::size_t count_of(const Json& wanted) {
        std::lock_guard guard(m_lock);
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), wanted));
    }

    // The text of the widget the plugin drew after the first `skip` renders, waited for.
    std::optional<std::string> drawn(const std::string& id, std::size_t skip) {
        std::unique_lock guard(m_lock);
        std::optional<std::string> text;
        // The condition is checked before the first wait, so a render that came earlier is found
        // at once. Each check scans the list from its start.
        m_arrived.wait_for(guard, test::ceiling(10s), [&] {
            // The counter moves only for renders of this plugin, because it stands last in the
            // condition. With skip 0 the first render matches and with skip 2 the third, counted
            // from the start of the test and not from the previous call.
            std::size_t seen = 0;
            for (const auto& event : m_events)
                if (event.value("type", "") == "render" && event.value("pluginId", "") == id && seen++ == skip) {
                    text = event["tree"].value("text", "");
                    return true;
                }
            return false;
        });
        // Still empty if the time ran out, and an empty optional never equals an expected text, so
        // the test fails there.
        return text;
    }

    // The predicate runs with m_lock held. It must not call count_of or drawn, which take the same
    // lock and would deadlock.
    bool wait_for(const std::function<bool(const std::vector<Json>&)>& done) {
        std::unique_lock guard(m_lock);
        return m_arrived.wait_for(guard, test::ceiling(10s), [&] { return done(m_events); });
    }

    // A copy taken under the registry's lock, so a test can look at it while the runtime goes on.
    // An unknown id makes at() throw.
    core::PluginEntry entry(const std::string& id) {
        std::lock_guard guard(m_runtime->registry_lock);
        return m_runtime->registry.at(id);
    }

    // Declared first because the environment setting below is built from its path. Members are
    // destroyed in reverse order, so the folder goes last of all.
    TempFolder m_temp;
    EnvOverride m_local{"LOCALAPPDATA", (m_temp.path() / "local").c_str()};
    EnvOverride m_lune{"CORVANTA_LUNE", CORVANTA_PLUGINS_PROGRAM};
    std::shared_ptr<host::PluginRuntime> m_runtime;

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    asio::thread_pool m_blocking{2};
    std::vector<std::thread> m_threads;
    std::shared_ptr<host::ChildWaiter> m_children = std::make_shared<host::ChildWaiter>();
    // Guards m_events, which the loop's threads fill and the test's thread reads.
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<Json> m_events;
};

TEST_F(PluginChanges, OffDisposesAndAnnouncesTheUnmountAndOnLoadsAgain) {
    auto runtime = runtime_make(Json::object());
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    // The text is the slot, then the setting "a", then the token. No setting was saved, so the
    // script prints nil for both.
    ASSERT_EQ(drawn("mover", 0), "topbar nil nil");
    ASSERT_EQ(act("mover"), "here");
    const Json unmounted = {{"type", "unmounted"}, {"pluginId", "mover"}};

    ASSERT_TRUE(run(host::plugin_enable_change(runtime, "mover", false)));
    // Only the choice itself is saved; nothing is written for values that were never set.
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(), R"({"mover":{"enabled":false}})");
    EXPECT_FALSE(entry("mover").enabled);
    EXPECT_FALSE(entry("mover").loaded);
    EXPECT_FALSE(entry("mover").mount);
    EXPECT_EQ(count_of(unmounted), 1u);
    // The registry saying "not loaded" is not enough: the action goes to the supervisor, which
    // shows that the plugin is gone there as well.
    EXPECT_NE(act("mover"), "here") << "the supervisor still runs the plugin";
    EXPECT_TRUE(runtime->alive) << "switching one off leaves the supervisor for the others";

    // Off again for a plugin that is not loaded: the dispose and the announcement all the same.
    ASSERT_TRUE(run(host::plugin_enable_change(runtime, "mover", false)));
    EXPECT_EQ(count_of(unmounted), 2u);

    ASSERT_TRUE(run(host::plugin_enable_change(runtime, "mover", true)));
    // Index 1 is the second render since the start; a plugin that had never been loaded again
    // would have only the first.
    EXPECT_EQ(drawn("mover", 1), "topbar nil nil");
    EXPECT_TRUE(entry("mover").loaded);
    EXPECT_EQ(act("mover"), "here");
    // On while it runs loads it again.
    ASSERT_TRUE(run(host::plugin_enable_change(runtime, "mover", true)));
    // A third render shows a real reload, since a plugin left running would not have drawn again.
    EXPECT_EQ(drawn("mover", 2), "topbar nil nil");
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(), R"({"mover":{"enabled":true}})");

    // An id the registry does not know is saved like any other, and the supervisor is still asked.
    ASSERT_TRUE(run(host::plugin_enable_change(runtime, "ghost", false)));
    EXPECT_EQ(host::plugin_state_json(*runtime)["ghost"], Json({{"enabled", false}}));
    // The announcement is made even for an id without an entry in the registry.
    EXPECT_EQ(count_of({{"type", "unmounted"}, {"pluginId", "ghost"}}), 1u);
}

TEST_F(PluginChanges, OnWhenTheSupervisorCannotStartSavesTheChoiceAndAnswersWhy) {
    const fs::path missing = m_temp / "no-such-program";
    // Set before the runtime is made, in place of the working program named by the fixture.
    EnvOverride lune("CORVANTA_LUNE", missing.c_str());
    auto runtime = runtime_make(Json::parse(R"({"mover": {"enabled": false}})"));
    ASSERT_TRUE(run(host::runtime_start(runtime))) << "nothing enabled, nothing to start";

    const auto changed = run(host::plugin_enable_change(runtime, "mover", true));
    // The call fails as a whole, yet the lines below find the choice both saved and in the
    // registry. Saving therefore does not wait for the start, and only "loaded" tells that the
    // plugin is not running.
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), core::runtime_not_found_text(missing.string()));
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(), R"({"mover":{"enabled":true}})");
    EXPECT_TRUE(entry("mover").enabled);
    EXPECT_FALSE(entry("mover").loaded);
}

TEST_F(PluginChanges, SettingsMergeAndAPasswordIsSealedButReachesThePlugin) {
    // Two saved values and no token, so that the merge can be seen: "a" is replaced next, "b" must
    // survive, and the token is new.
    auto runtime = runtime_make(Json::parse(R"({"mover": {"settings": {"a": 0, "b": 2}}})"));
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    ASSERT_EQ(drawn("mover", 0), "topbar 0 nil");

    ASSERT_TRUE(run(host::plugin_settings_change(runtime, "mover", {{"a", 1}, {"token", "hunter2"}})));
    // The plugin receives the password itself, while the saved state and the registry below hold
    // only the marker {"saved": true} in its place.
    EXPECT_EQ(drawn("mover", 1), "topbar 1 hunter2");
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(), R"({"mover":{"settings":{"a":1,"b":2,"token":{"saved":true}}}})");
    EXPECT_EQ(entry("mover").settings.dump(), R"({"a":1,"b":2,"token":{"saved":true}})");
    EXPECT_EQ(host::plugin_list_items(*runtime).dump().find("hunter2"), std::string::npos);
    // The secret is filed under the plugin's own scope, "settings:" and its id, with the setting's
    // key as its name.
    EXPECT_EQ(host::secrets_get(*runtime->capabilities->store, "settings:mover", "token"), "hunter2");
    const auto sealed = file_text(m_temp / "plugins" / "plugin-secrets.dat");
    ASSERT_TRUE(sealed);
    // Looks for the plain password in the raw bytes of the file on disk.
    EXPECT_EQ(sealed->find("hunter2"), std::string::npos);

    // The next run of the application finds the secret in the sealed store.
    const auto reread = host::plugin_store_load(m_temp / "plugins");
    // Read from a store loaded anew from the folder, so the value comes from the disk and not from
    // the memory of the running one.
    EXPECT_EQ(host::secrets_get(*reread, "settings:mover", "token"), "hunter2");

    // Null forgets the secret; an argument that is not an object changes nothing but still reloads.
    ASSERT_TRUE(run(host::plugin_settings_change(runtime, "mover", {{"token", nullptr}, {"c", nullptr}})));
    // The password is gone for the plugin too, and "a" keeps its 1 because the change did not name
    // it.
    EXPECT_EQ(drawn("mover", 2), "topbar 1 nil");
    // Null is stored as a value and does not remove its key, for the declared "token" as well as
    // for "c", which the manifest does not know.
    EXPECT_EQ(entry("mover").settings.dump(), R"({"a":1,"b":2,"token":null,"c":null})");
    EXPECT_EQ(host::secrets_get(*runtime->capabilities->store, "settings:mover", "token"), nullptr);
    ASSERT_TRUE(run(host::plugin_settings_change(runtime, "mover", Json::array({1}))));
    // The text is the same as before, so the reload is proved by the index alone: this is the
    // fourth render.
    EXPECT_EQ(drawn("mover", 3), "topbar 1 nil");
    EXPECT_EQ(entry("mover").settings.dump(), R"({"a":1,"b":2,"token":null,"c":null})");
}

TEST_F(PluginChanges, APasswordThatCannotBeSealedIsNotKeptAtAll) {
    // Made without a store, so there is nowhere to seal the password.
    auto runtime = runtime_make(Json::object(), false);
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    ASSERT_EQ(drawn("mover", 0), "topbar nil nil");

    const auto changed = run(host::plugin_settings_change(runtime, "mover", {{"a", 4}, {"token", "hunter2"}}));
    // One call carries a plain value and a password. The failure concerns the password only; "a"
    // is saved and reaches the plugin all the same.
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "this machine cannot store a secret securely, so Corvanta will not store it at all");
    // The token leaves no trace, not even the {"saved": true} marker that would claim a secret is
    // there.
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(), R"({"mover":{"settings":{"a":4}}})");
    EXPECT_EQ(drawn("mover", 1), "topbar 4 nil") << "the other values still reach the plugin";
}

TEST_F(PluginChanges, SettingsOfASwitchedOffPluginAreStoredAndLoadNothing) {
    auto runtime = runtime_make(Json::parse(R"({"mover": {"enabled": false}})"));
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    ASSERT_TRUE(run(host::plugin_settings_change(runtime, "mover", {{"a", 1}})));
    ASSERT_TRUE(run(host::plugin_placement_change(runtime, "mover", "sidebar.foot")));
    // Both changes add to the saved object and leave "enabled" as it was, so the values are ready
    // for when the plugin is switched on.
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(),
              R"({"mover":{"enabled":false,"settings":{"a":1},"slot":"sidebar.foot"}})");
    EXPECT_FALSE(entry("mover").loaded);
    // With the one plugin off the start launches no supervisor, and neither change launches one
    // either.
    EXPECT_FALSE(runtime->alive) << "nothing asked for a supervisor";
}

TEST_F(PluginChanges, PlacementMovesToAnOfferedSlotAndRefusesOthers) {
    // Its manifest names one slot as plain text where "mover" has a list, so both forms are
    // covered.
    plugin_write("fixed", R"("topbar")", "[]");
    auto runtime = runtime_make(Json::object());
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    ASSERT_EQ(drawn("mover", 0), "topbar nil nil");

    const auto refused = run(host::plugin_placement_change(runtime, "fixed", "sidebar.foot"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "fixed does not offer the sidebar.foot slot — its manifest names topbar");
    // Unlike switching on or off, which saves any id, a move needs an entry in the registry to
    // know which slots are offered.
    const auto unknown = run(host::plugin_placement_change(runtime, "ghost", "topbar"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "no such plugin: ghost");
    // Neither refusal may leave anything in the saved state.
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(), "{}");

    ASSERT_TRUE(run(host::plugin_enable_change(runtime, "mover", false)));
    ASSERT_TRUE(run(host::plugin_enable_change(runtime, "mover", true)));
    ASSERT_TRUE(run(host::plugin_placement_change(runtime, "mover", "sidebar.foot")));
    // Index 2, because the start drew first, switching on again drew second, and the move draws
    // third.
    EXPECT_EQ(drawn("mover", 2), "sidebar.foot nil nil");
    EXPECT_EQ(host::plugin_state_json(*runtime).dump(), R"({"mover":{"enabled":true,"slot":"sidebar.foot"}})");
    EXPECT_EQ(entry("mover").mount->slot, "sidebar.foot");
    // Index 1 is "mover", since "fixed" comes before it in the list.
    EXPECT_EQ(host::plugin_list_items(*runtime)[1]["slot"], "sidebar.foot");
}

TEST_F(PluginChanges, ReloadWithAMissingProgramListsEveryPluginAndTellsTheWidgets) {
    auto runtime = runtime_make(Json::object());
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    ASSERT_EQ(drawn("mover", 0), "topbar nil nil");
    // A plugin added while the runtime ran is found by the rescan.
    plugin_write("later", R"("topbar")", "[]");

    const fs::path missing = m_temp / "no-such-program";
    EnvOverride lune("CORVANTA_LUNE", missing.c_str());
    // The running supervisor is stopped before the new start is tried, so a failed restart leaves
    // none running.
    const auto restarted = run(host::runtime_restart(runtime));
    ASSERT_FALSE(restarted);
    const std::string why = core::runtime_not_found_text(missing.string());
    EXPECT_EQ(restarted.error(), why);
    EXPECT_FALSE(runtime->alive);
    // The reason stays with the runtime after the call has returned, in the same words as the
    // error.
    EXPECT_EQ(host::supervisor_failure(*runtime), why);
    const Json items = host::plugin_list_items(*runtime);
    // Two entries, "mover" and the newly added "later": the folder is scanned again even though
    // the start fails.
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items)
        EXPECT_FALSE(item["loaded"].get<bool>()) << item["id"];
    // The stop of the live supervisor, then the failed start, each reach every window.
    EXPECT_TRUE(wait_for([&](const std::vector<Json>& events) {
        // Exactly one of each: the event without a reason for the stop and the one with the reason
        // for the failed start. They are waited for, as the restart's answer may come before both
        // have arrived.
        return std::count(events.begin(), events.end(), core::supervisor_down_event(why)) == 1 &&
               std::count(events.begin(), events.end(), core::supervisor_down_event(std::nullopt)) == 1;
    }));
}

TEST_F(PluginChanges, RestartsAskedWhileOneWaitsAreThatOne) {
    auto runtime = runtime_make(Json::object());
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    ASSERT_EQ(drawn("mover", 0), "topbar nil nil");

    // A change in progress holds the lock: every restart asked meanwhile waits, and they become one.
    std::promise<void> held;
    // The callback runs once the lock is granted, and waiting on the promise makes sure of that
    // before any restart is asked. Without it a restart could get the lock first and not wait at
    // all.
    runtime->change_lock.acquire([&held] { held.set_value(); });
    held.get_future().get();
    std::vector<std::future<core::Result<void>>> asked;
    for (int i = 0; i < 3; ++i)
        asked.push_back(spawn(host::runtime_restart(runtime)));
    // The two that came after the first have joined its round; nothing announces that, so look.
    const auto joined = [&runtime] {
        // The round is copied out under the first lock, which is released before the round's own
        // lock is taken, so the two are never held together here. The copy keeps the round alive
        // meanwhile.
        std::shared_ptr<host::RuntimeRestartRound> round;
        {
            std::lock_guard guard(runtime->restart_lock);
            round = runtime->restart_waiting;
        }
        // No round exists until the first restart has reached the point of waiting.
        if (!round)
            return false;
        std::lock_guard guard(round->lock);
        // Two and not three, because the restart that opened the round is not in its list of
        // waiters.
        return round->waiting.size() == 2;
    };
    // Looks every 5 milliseconds until the others have joined or the time is up, so a failure ends
    // in the expectation below and not in an endless loop.
    for (auto until = std::chrono::steady_clock::now() + test::ceiling(10s); !joined() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(joined());
    // None may be finished while the lock is held; a wait of zero only asks for the state.
    for (auto& restart : asked)
        EXPECT_EQ(restart.wait_for(0ms), std::future_status::timeout);
    runtime->change_lock.release();
    // All three get the answer of the one restart, including the two that did no work themselves.
    for (auto& restart : asked)
        EXPECT_TRUE(restart.get());
    EXPECT_EQ(drawn("mover", 1), "topbar nil nil");
    // Three separate restarts would have made four such events, and three stops instead of the one
    // expected next.
    EXPECT_EQ(count_of(core::supervisor_alive_event()), 2u) << "the first start and one restart";
    EXPECT_EQ(count_of(core::supervisor_down_event(std::nullopt)), 1u);
}

}  // namespace changes_test
}  // namespace
