// The document commands through the router, as a page calls them: arguments of the wrong kind,
// the two dialogs and their answers, and watches that turn a change on disk into one
// "doc:changed" to every window.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/commands/docs.hpp"
#include "app/watch_route.hpp"
#include "host/projects/watcher.hpp"
#include "host/settings/settings_store.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;
using Clock = std::chrono::steady_clock;

namespace {
namespace doc_commands_test {

// The event loop is the calling thread; dialogs answer from a script and are recorded.
class DialogShell : public platform::Shell {
public:
    // Returns at once, since there is no loop to run: the tests call the router directly.
    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string&) const override { return true; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    // Claims that a window listens to whatever is asked about, so no event is withheld for want of
    // a listener.
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    void emit_to_window(const std::string&, const std::string&, const std::string&) override {}
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    // Can be called from a watcher's thread while the test waits, hence the lock. The arrival time
    // is taken here so that a test can measure the delay, and the notification follows the unlock
    // so that a woken waiter does not run into a held mutex.
    void emit_all(const std::string& event, const std::string& payload) override {
        {
            std::lock_guard guard(lock);
            emitted.push_back({event, Json::parse(payload), Clock::now()});
        }
        changed.notify_all();
    }
    // Runs the work inline, so it is finished when post() returns; a caller must not hold a lock
    // that the work takes.
    void post(std::function<void()> work) override { work(); }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    // Records the question and copies the scripted answer under the lock, then calls back outside
    // it, because the mutex is not recursive and the callback may come back into the shell. An
    // empty answer plays a cancelled dialog.
    void file_pick(const std::string& label, const platform::FileDialog& dialog, platform::FileChosen done) override {
        std::optional<std::string> answer;
        {
            std::lock_guard guard(lock);
            asked.push_back({label, dialog});
            answer = next_answer;
        }
        done(answer);
    }
    void asset_scope_allow(const std::string&) override {}

    struct Emitted {
        std::string event;
        Json payload;
        Clock::time_point at;
    };
    struct Asked {
        std::string window;
        platform::FileDialog dialog;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Emitted> emitted;
    std::vector<Asked> asked;
    // Stays in force for later dialogs until a test changes or resets it.
    std::optional<std::string> next_answer;
};

class DocCommands : public ::testing::Test {
protected:
    // The order matters: the shell must be attached before events can be delivered, and the state
    // with its watches must exist before the commands that use them are added.
    DocCommands() {
        auto owned = std::make_unique<DialogShell>();
        // Taken before the move. It stays valid because the application keeps the same object
        // alive.
        shell = owned.get();
        app.shell = std::move(owned);
        app.events.attach(app.shell.get());
        app.state = std::make_shared<app::State>();
        app.state->settings = host::SettingsStore::load(temp / "settings.json");
        // The callback holds a pointer to this fixture, so the watches have to be stopped before
        // the fixture goes.
        app.state->watches =
            host::WatchRegistry::create([this](const Json& event) { app::watch_event_route(&app, event); });
        app.runtime = std::make_unique<app::Runtime>();
        app.router = std::make_unique<app::Router>(*app.runtime);
        app::doc_commands_add(*app.router, app);
    }
    // Watches stop first, so that no late change is routed into an application being torn down;
    // the event sink is then detached before the shell it points to is destroyed.
    ~DocCommands() override {
        host::watch_all_stop(*app.state->watches);
        app.events.attach(nullptr);
    }

    struct Answer {
        bool resolved;
        Json value;  // the JSON answer, or the rejection text
    };

    // Routes one command as the window "main" and waits for its reply. The promise is shared
    // because the reply callback may outlive this call, and it can be set only once: a second
    // reply would throw std::future_error.
    Answer call(const std::string& name, Json args) {
        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            // A rejection is plain text and not JSON, so it is wrapped as a string instead of
            // being parsed.
            answered->set_value({resolved, resolved ? Json::parse(text) : Json(text)});
        });
        EXPECT_TRUE(app.router->route(app::CommandCall{name, std::move(args), "main", reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(10s)), std::future_status::ready) << name;
        return future.get();
    }

    // For commands that must not be rejected. It uses EXPECT and still returns the value, so after
    // a rejection the caller compares against the rejection text.
    Json resolved(const std::string& name, Json args) {
        Answer answer = call(name, std::move(args));
        EXPECT_TRUE(answer.resolved) << name << ": " << answer.value.dump();
        return answer.value;
    }

    // Gives everything recorded since the list was last cleared, not only what arrived during the
    // quiet time, so an event already seen is counted again.
    std::vector<DialogShell::Emitted> events_after(std::chrono::milliseconds quiet) {
        // Waiting out the quiet time is the point: a second event would arrive within it.
        std::this_thread::sleep_for(quiet);
        std::lock_guard guard(shell->lock);
        return shell->emitted;
    }

    // The predicate also covers an event that came before the wait began. After a timeout a blank
    // event is returned, because front() on an empty vector is undefined.
    DialogShell::Emitted first_event() {
        std::unique_lock guard(shell->lock);
        EXPECT_TRUE(shell->changed.wait_for(guard, test::ceiling(5s), [&] { return !shell->emitted.empty(); }));
        return shell->emitted.empty() ? DialogShell::Emitted{} : shell->emitted.front();
    }

    // Declared before the application, so the folder outlives the settings and watches that point
    // into it.
    test::TempFolder temp;
    app::Application app;
    // Not owned here; app.shell owns it.
    DialogShell* shell = nullptr;
};

// Separates two kinds of bad input: a named argument of the wrong type, or a missing required one,
// rejects the call, while an odd payload is read as an empty one and gets an ordinary answer with
// an error code.
TEST_F(DocCommands, ArgumentsOfAnotherKindAreRefusedAndPayloadsOfAnotherKindAreEmpty) {
    const std::pair<const char*, Json> refused[] = {
        {"doc_read", {{"path", 5}}},  {"doc_list", {{"root", true}}}, {"doc_watch", {{"path", Json::array()}}},
        {"doc_write", Json::object()}, {"doc_create", {{"other", 1}}}, {"doc_pick", {{"start", 1}}},
        {"doc_pick_new", {{"name", 2}}},
    };
    for (const auto& [name, args] : refused) {
        Answer answer = call(name, args);
        EXPECT_FALSE(answer.resolved) << name;
        EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args `")) << answer.value;
    }
    EXPECT_EQ(call("doc_read", {{"path", 5}}).value,
              "invalid args `path` for command `doc_read`: invalid type: integer `5`, expected a string");

    // The last payload is an object whose path is a number; that field counts as absent, so the
    // answer is the same as for a payload that is no object at all.
    for (const Json& payload : {Json(5), Json("a.md"), Json::array({"a.md"}), Json(nullptr),
                                Json{{"path", 7}, {"text", "x"}}}) {
        EXPECT_EQ(resolved("doc_write", {{"payload", payload}}),
                  (Json{{"ok", false}, {"code", "ENOTMARKDOWN"}, {"path", nullptr}, {"error", "not a markdown file: "}}))
            << payload;
        EXPECT_EQ(resolved("doc_create", {{"payload", payload}})["code"], "ENONAME") << payload;
    }
    // Leaving the path out is not a rejection, unlike passing a number: it resolves with an error
    // code.
    EXPECT_EQ(resolved("doc_read", Json::object())["code"], "ENOTMARKDOWN");
}

TEST_F(DocCommands, ReadWriteAndCreateAnswerThePage) {
    const std::string root = temp.path().string();
    Json made = resolved("doc_create", {{"payload", {{"root", root}, {"name", "plan"}}}});
    ASSERT_EQ(made["ok"], true) << made.dump();
    const std::string path = made["doc"]["path"];
    // The name was given as "plan", so the extension has been added.
    EXPECT_EQ(path, root + "/plan.md");

    Json read = resolved("doc_read", {{"path", path}});
    // Reading must give the very document that creating it returned, field for field.
    EXPECT_EQ(read, (Json{{"ok", true}, {"doc", made["doc"]}}));
    Json saved = resolved("doc_write", {{"payload", {{"path", path}, {"text", "# Plan\n\nmore\n"}, {"base", "# Plan\n\n"}}}});
    EXPECT_EQ(saved["ok"], true);
    EXPECT_EQ(test::file_text(path), "# Plan\n\nmore\n");

    Json listed = resolved("doc_list", {{"root", root}});
    ASSERT_EQ(listed["files"].size(), 1u);
    EXPECT_EQ(listed["files"][0]["path"], path);
}

TEST_F(DocCommands, DialogsAskWithTheirTitleFilterStartAndName) {
    const std::string folder = temp.path().string();
    shell->next_answer = folder + "/chosen.md";
    EXPECT_EQ(resolved("doc_pick", {{"start", folder}}), folder + "/chosen.md");
    shell->next_answer.reset();
    // A dialog without an answer resolves to null and is not an error.
    EXPECT_EQ(resolved("doc_pick", Json::object()), nullptr);
    // A start folder that does not exist is dropped instead of being passed on, and with no name
    // given the default "notes.md" is used.
    EXPECT_EQ(resolved("doc_pick_new", {{"start", folder + "/missing"}}), nullptr);
    // An empty name is kept as it is; only a missing one gets the default.
    EXPECT_EQ(resolved("doc_pick_new", {{"start", folder}, {"name", ""}}), nullptr);
    // A null start counts as none.
    EXPECT_EQ(resolved("doc_pick_new", {{"start", nullptr}, {"name", "plan.md"}}), nullptr);

    using Action = platform::FileDialog::Action;
    struct Expected {
        Action action;
        const char* title;
        std::string start;
        const char* name;
    };
    // One row for each call above, in the order they were made.
    const Expected expected[] = {
        {Action::Open, "Open a document", folder, ""},
        {Action::Open, "Open a document", "", ""},
        {Action::Save, "New document", "", "notes.md"},
        {Action::Save, "New document", folder, ""},
        {Action::Save, "New document", "", "plan.md"},
    };
    std::lock_guard guard(shell->lock);
    ASSERT_EQ(shell->asked.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const platform::FileDialog& dialog = shell->asked[i].dialog;
        EXPECT_EQ(shell->asked[i].window, "main");
        EXPECT_EQ(dialog.action, expected[i].action) << i;
        EXPECT_EQ(dialog.title, expected[i].title) << i;
        EXPECT_EQ(dialog.start, expected[i].start) << i;
        EXPECT_EQ(dialog.name, expected[i].name) << i;
        // Has to stop the test here, because the next lines index the first filter.
        ASSERT_EQ(dialog.filters.size(), 1u);
        EXPECT_EQ(dialog.filters[0].name, "Markdown");
        const auto& patterns = dialog.filters[0].patterns;
        // Checks that each pattern is present but leaves their order, and further patterns, open.
        for (const char* pattern : {"*.md", "*.markdown", "*.mdx"})
            EXPECT_NE(std::find(patterns.begin(), patterns.end(), pattern), patterns.end()) << pattern;
    }
}

TEST_F(DocCommands, WatchesCountTheirUsesAndRefuseAPathWithoutAFolder) {
    const std::string path = (temp / "a.md").string();
    test::file_write(path, "x");
    // The root has no parent folder, so there is nothing to watch.
    EXPECT_EQ(resolved("doc_watch", {{"path", "/"}}),
              (Json{{"ok", false}, {"error", "that path has no folder to watch"}}));
    EXPECT_EQ(resolved("doc_watch", {{"path", ""}})["ok"], false);
    EXPECT_EQ(resolved("doc_watch", {{"path", (temp / "gone" / "a.md").string()}})["ok"], false);
    // The file is watched twice, so it takes two unwatch calls to let go; the third finds no use
    // left and answers false.
    EXPECT_EQ(resolved("doc_watch", {{"path", path}}), (Json{{"ok", true}, {"path", path}}));
    EXPECT_EQ(resolved("doc_watch", {{"path", path}})["ok"], true);
    EXPECT_EQ(resolved("doc_unwatch", {{"path", path}}), true);
    EXPECT_EQ(resolved("doc_unwatch", {{"path", path}}), true);
    EXPECT_EQ(resolved("doc_unwatch", {{"path", path}}), false);
    EXPECT_EQ(resolved("doc_unwatch", {{"path", "/"}}), false);
}

// After the rename the path names a different file, so a watch tied to the old file itself would
// miss the change.
TEST_F(DocCommands, AnOutsideMoveOverTheFileIsOneChangeAfterTheDelay) {
    const fs::path path = temp / "a.md";
    test::file_write(path, "old");
    test::file_write(temp / "other.md", "unwatched");
    ASSERT_EQ(resolved("doc_watch", {{"path", path.string()}})["ok"], true);

    // As `mv` does it: a file written elsewhere in the folder, then renamed over the document.
    test::file_write(temp / "incoming.tmp", "new text");
    // Taken before the rename, so the measured delay cannot come out shorter than the real one.
    const auto moved = Clock::now();
    fs::rename(temp / "incoming.tmp", path);
    // This file shares the folder but is not watched, so its change must bring no event.
    test::file_write(temp / "other.md", "changed too");

    const auto first = first_event();
    EXPECT_EQ(first.event, "doc:changed");
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(first.at - moved);
    // The lower bound shows that the event is held back for a while, which is what lets a burst of
    // file operations end as one event.
    EXPECT_GE(delay, 120ms);
    EXPECT_LE(delay, test::ceiling(500ms));
    // The time is copied from the event itself, so the comparison ignores its value and only its
    // type is checked below. The size 8 is the length of "new text".
    EXPECT_EQ(first.payload, (Json{{"watch", nullptr}, {"path", path.string()}, {"mtimeMs", first.payload["mtimeMs"]},
                                   {"size", 8}, {"missing", false}}));
    EXPECT_TRUE(first.payload["mtimeMs"].is_number());
    // The count includes the event already examined, so 1 means that nothing followed it.
    EXPECT_EQ(events_after(600ms).size(), 1u);

    // The page's own save is a change like any other.
    {
        // Without clearing, first_event() would return the old event again.
        std::lock_guard guard(shell->lock);
        shell->emitted.clear();
    }
    // The base is what the file holds now, the text that was moved in, so the save goes through.
    ASSERT_EQ(resolved("doc_write", {{"payload", {{"path", path.string()}, {"text", "mine"}, {"base", "new text"}}}})["ok"],
              true);
    // Four bytes is the length of "mine", which tells this event from the earlier one of eight.
    EXPECT_EQ(first_event().payload["size"], 4);
}

}  // namespace doc_commands_test
}  // namespace
