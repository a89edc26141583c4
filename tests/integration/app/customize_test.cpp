// The customization commands and the watch route against real folders, a real settings store and
// the real watch table, with a window shell that records what is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/application.hpp"
#include "app/commands/customize.hpp"
#include "app/watch_route.hpp"
#include "host/projects/watcher.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

namespace {
namespace customize_test {

struct Sent {
    std::string event;
    Json payload;
};

// Records events by the way they were sent: to_all for broadcasts and to_main for those aimed at
// the main window, while events aimed at another label are dropped. The lists are filled under the
// lock because watch reports may arrive on a thread other than the test's.
class RecordingShell : public platform::Shell {
public:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Sent> to_all;
    std::vector<Sent> to_main;

    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string&) const override { return true; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main", "popout-1"}; }
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    void emit_to_window(const std::string& label, const std::string& event, const std::string& payload) override {
        std::lock_guard guard(lock);
        if (label == "main")
            to_main.push_back({event, Json::parse(payload)});
    }
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    void emit_all(const std::string& event, const std::string& payload) override {
        std::lock_guard guard(lock);
        to_all.push_back({event, Json::parse(payload)});
    }
    void post(std::function<void()> work) override { work(); }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void asset_scope_allow(const std::string&) override {}

    std::size_t sent_to_all() {
        std::lock_guard guard(lock);
        return to_all.size();
    }
};

// The values are pasted into the JSON text without escaping, so they must hold no quotes or
// backslashes.
std::string manifest(const std::string& id, const std::string& accent) {
    return R"({"id":")" + id + R"(","name":"N","version":"1","apiVersion":1,"theme":{"accent":")" + accent + R"("}})";
}

// Written beside the watched folder and moved in, so the watch sees one whole change.
void place(const fs::path& target, const std::string& bytes, const fs::path& scratch) {
    test::file_write(scratch, bytes);
    fs::create_directories(target.parent_path());
    // The rename replaces a manifest that is already there in one step, so no reader sees half a
    // file. It can't cross file systems, which is why the scratch file lives in the same temporary
    // folder as the target.
    fs::rename(scratch, target);
}

class CustomizeCommands : public ::testing::Test {
protected:
    CustomizeCommands() {
        app.state = std::make_shared<app::State>();
        auto owned = std::make_unique<RecordingShell>();
        shell = owned.get();
        app.shell = std::move(owned);
        app.events.attach(shell);
        // The temporary folder is new and holds no settings file yet, so each test starts without
        // a stored "customize" key.
        app.state->settings = host::SettingsStore::load(temp / "data" / "corvanta-settings.json");
        app.state->customize.builtin_root = temp / "builtin";
        app.state->customize.user_root = temp / "data" / "customize";
        // The report is routed before the counter goes up. Once routed_reach(n) returns true,
        // whatever the first n reports caused to be sent is therefore already in the shell's
        // lists. Counting first would let a test look too early.
        app.state->watches = host::WatchRegistry::create([this](const Json& event) {
            app::watch_event_route(&app, event);
            std::lock_guard guard(lock);
            ++routed;
            route_done.notify_all();
        });
    }
    // The watches are stopped while the members still exist, because their callback uses app,
    // lock, route_done and routed. Without this a late report could reach members that are already
    // destroyed.
    ~CustomizeCommands() override { host::watch_all_stop(*app.state->watches); }

    // Waits until the watch table has routed `count` reports in all.
    bool routed_reach(int count) {
        // The count runs over the whole test and is never reset, so callers pass 1, 2, 3 in turn.
        // A report that came before the wait began still counts, and false means the time ran out.
        std::unique_lock guard(lock);
        return route_done.wait_for(guard, test::ceiling(10s), [&] { return routed >= count; });
    }

    test::TempFolder temp;
    app::Application app;
    RecordingShell* shell = nullptr;
    std::mutex lock;
    std::condition_variable route_done;
    int routed = 0;
};

TEST_F(CustomizeCommands, SetStoresOnlyObjectsAndSendsWhatItAnswers) {
    // A string, an array and null are all valid JSON but not objects. Each must be refused with
    // nothing stored and nothing sent.
    for (const Json& patch : {Json("dark"), Json::array({Json{{"theme", "a"}}}), Json(nullptr)}) {
        EXPECT_EQ(app::customize_set(app, patch).dump(), R"({"ok":false,"error":"that is not a set of preferences"})");
        EXPECT_FALSE(app.state->settings->get_key("customize"));
    }
    EXPECT_EQ(shell->sent_to_all(), 0u);

    // A stored value of the wrong type counts as no choices, and only the patch is stored over it.
    app.state->settings->put_key("customize", Json("oops"));
    EXPECT_EQ(app::customize_state_build(*app.state)["userKeys"], Json::object());
    // The empty string for "font.reset" is stored as it is, yet the key is absent from the
    // answer's "keys". The stored choices and the built state are therefore not the same thing.
    Json answer = app::customize_set(app, Json{{"theme", "night"}, {"keys", {{"font.reset", ""}}}});
    EXPECT_EQ(app.state->settings->get_key("customize")->dump(), R"({"theme":"night","keys":{"font.reset":""}})");
    // The answer is the sent state with "ok" added as its last key. Taking "ok" away must give the
    // broadcast payload again, with the same text and key order.
    EXPECT_EQ((--answer.end()).key(), "ok");
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["themeId"], "night");
    EXPECT_FALSE(answer["keys"].contains("font.reset"));
    ASSERT_EQ(shell->sent_to_all(), 1u);
    answer.erase("ok");
    EXPECT_EQ(shell->to_all[0].event, "customize:changed");
    EXPECT_EQ(shell->to_all[0].payload.dump(), answer.dump());

    // A null in the patch removes that key from the store, and keys the patch does not name stay:
    // "theme" goes and "keys" remains.
    app::customize_set(app, Json{{"theme", nullptr}});
    EXPECT_EQ(app.state->settings->get_key("customize")->dump(), R"({"keys":{"font.reset":""}})");
    EXPECT_EQ(app::customize_state_build(*app.state)["themeId"], nullptr);
}

TEST_F(CustomizeCommands, ReloadWatchesAndOnlyAChangedManifestIsSent) {
    const fs::path user = app.state->customize.user_root;
    test::file_write(app.state->customize.builtin_root / "night" / "customize.json", manifest("night", "#111111"));
    Json answer = app::customize_reload(app);
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["error"], nullptr);
    EXPECT_EQ(answer["dir"], user.string());
    EXPECT_EQ(answer["packs"][0]["installed"], false);
    ASSERT_EQ(shell->sent_to_all(), 1u);
    // The reload made the user folder itself. The rename further down relies on that, since it
    // moves a pack straight into it.
    EXPECT_TRUE(fs::is_directory(user));

    // A user copy of a built-in pack with the same text is no change; its own text is one.
    test::file_write(temp / "stage" / "night" / "customize.json", manifest("night", "#111111"));
    fs::rename(temp / "stage" / "night", user / "night");
    // The wait gives the check after it its meaning: the report has been handled, and still no
    // second broadcast went out. Without the wait, a count of 1 could just mean that the report
    // had not come yet.
    ASSERT_TRUE(routed_reach(1));
    EXPECT_EQ(shell->sent_to_all(), 1u);
    place(user / "night" / "customize.json", manifest("night", "#222222"), temp / "scratch");
    ASSERT_TRUE(routed_reach(2));
    ASSERT_EQ(shell->sent_to_all(), 2u);
    EXPECT_EQ(shell->to_all[1].payload["packs"][0]["installed"], true);
    // A new picture beside the manifest makes a report, the third, but leaves the manifest as it
    // was, so the broadcasts stay at 2.
    place(user / "night" / "preview.png", "\x89PNG\r\n", temp / "scratch");
    ASSERT_TRUE(routed_reach(3));
    EXPECT_EQ(shell->sent_to_all(), 2u);

    // Asked again, it answers and sends even though nothing changed.
    EXPECT_EQ(app::customize_reload(app)["ok"], true);
    EXPECT_EQ(shell->sent_to_all(), 3u);
}

TEST_F(CustomizeCommands, ReloadThatCannotMakeTheFolderStillRescansAndSends) {
    test::file_write(temp / "data" / "file", "x");
    // The parent of this path is a regular file, so the folder can't be created whatever rights
    // the test runs with.
    app.state->customize.user_root = temp / "data" / "file" / "customize";
    Json answer = app::customize_reload(app);
    EXPECT_EQ(answer["ok"], false);
    const std::string prefix = "could not create " + app.state->customize.user_root.string() + ": ";
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The system's own reason after the colon is left open.
    EXPECT_EQ(answer["error"].get<std::string>().rfind(prefix, 0), 0u) << answer["error"];
    EXPECT_EQ(shell->sent_to_all(), 1u);
}

TEST_F(CustomizeCommands, WatchReportsGoByTheirKey) {
    // Of the five reports below, only this one, with a null watch key, and the bare string "odd"
    // reach all windows. The "plugin-link" report sends nothing, the "customize" one finds no
    // change, and the one without an application is dropped.
    const Json doc{{"watch", nullptr}, {"path", "/p/readme.md"}, {"mtimeMs", 1}, {"size", 2}, {"missing", false}};
    app::watch_event_route(&app, doc);
    app::watch_event_route(&app, Json{{"watch", "plugin-link"}, {"path", "/p"}});
    app::watch_event_route(&app, Json{{"watch", "customize"}, {"path", "/c"}});  // the packs are as they were
    app::watch_event_route(&app, Json("odd"));
    app::watch_event_route(nullptr, doc);
    app::claude_changed_emit(app);
    std::lock_guard guard(shell->lock);
    ASSERT_EQ(shell->to_all.size(), 2u);
    EXPECT_EQ(shell->to_all[0].event, "doc:changed");
    EXPECT_EQ(shell->to_all[0].payload.dump(), doc.dump());
    EXPECT_EQ(shell->to_all[1].payload, Json("odd"));
    // The Claude change goes to the main window only, with null as its payload.
    ASSERT_EQ(shell->to_main.size(), 1u);
    EXPECT_EQ(shell->to_main[0].event, "claude:changed");
    EXPECT_EQ(shell->to_main[0].payload, nullptr);
}

}  // namespace customize_test
}  // namespace
