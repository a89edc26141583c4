// The media commands through the router, as a page calls them: arguments of the wrong kind, the
// probe's admission of one canonical path to the window's scope, the stash into the
// application-data folder, and the open-file dialog of media_pick.
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/commands/media.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

namespace {
namespace media_commands_test {

// The event loop is the calling thread; dialogs and scope additions are recorded.
class MediaShell : public platform::Shell {
public:
    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string&) const override { return true; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    void emit_to_window(const std::string&, const std::string&, const std::string&) override {}
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    void emit_all(const std::string&, const std::string&) override {}
    // Posted work runs at once on the calling thread and is done when post returns, so these tests
    // need no loop to turn.
    void post(std::function<void()> work) override { work(); }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void file_pick(const std::string&, const platform::FileDialog& dialog, platform::FileChosen done) override {
        std::optional<std::string> answer;
        {
            // The guard covers both the record and the read of next_answer, and its block ends
            // before the callback is called.
            std::lock_guard guard(lock);
            asked.push_back(dialog);
            answer = next_answer;
        }
        // Called with the lock released: the callback runs the rest of the command, and a call
        // back into this shell would otherwise block on the same non-recursive mutex.
        done(answer);
    }
    void asset_scope_allow(const std::string& path) override {
        std::lock_guard guard(lock);
        scope.push_back(path);
    }

    // Taken by file_pick and asset_scope_allow around the fields below, and by the test thread
    // when it reads the two lists.
    std::mutex lock;
    std::vector<platform::FileDialog> asked;
    std::vector<std::string> scope;
    // What file_pick hands to its callback; nullopt stands for a dialog closed without a choice.
    // It stays set until the test replaces it.
    std::optional<std::string> next_answer;
};

class MediaCommands : public ::testing::Test {
protected:
    MediaCommands() {
        auto owned = std::make_unique<MediaShell>();
        // The raw pointer is taken before the move, since `owned` is null afterwards; app.shell is
        // the owner from then on.
        shell = owned.get();
        app.shell = std::move(owned);
        app.state = std::make_shared<app::State>();
        app.runtime = std::make_unique<app::Runtime>();
        // The router is built on a reference to the runtime, so the runtime has to exist first.
        app.router = std::make_unique<app::Router>(*app.runtime);
        app::media_commands_add(*app.router, app);
    }

    struct Answer {
        bool resolved;
        // A rejection is plain text and not JSON, so it is stored as a JSON string instead of
        // being parsed.
        Json value;  // the JSON answer, or the rejection text
    };

    // Sends one command through the router as the page in window "main" and blocks until its reply
    // comes. The promise is shared with the reply callback, so it lives as long as the reply does,
    // even past the end of this method. The command must reply once only: a second set_value would
    // throw.
    Answer call(const std::string& name, Json args) {
        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            answered->set_value({resolved, resolved ? Json::parse(text) : Json(text)});
        });
        EXPECT_TRUE(app.router->route(app::CommandCall{name, std::move(args), "main", reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(10s)), std::future_status::ready) << name;
        return future.get();
    }

    // For commands expected to resolve; a rejection is recorded as a failure and its text is still
    // returned.
    Json resolved(const std::string& name, Json args) {
        Answer answer = call(name, std::move(args));
        EXPECT_TRUE(answer.resolved) << name << ": " << answer.value.dump();
        return answer.value;
    }

    // Returns a copy, so the caller compares it without holding the shell's lock.
    std::vector<std::string> scope() {
        std::lock_guard guard(shell->lock);
        return shell->scope;
    }

    // Members are destroyed in reverse order: the application goes first, then the APPDATA
    // override, then the folder it points into. `appdata` also reads the path of `temp`, so it has
    // to be declared after it.
    test::TempFolder temp;
    test::EnvOverride appdata{"APPDATA", temp.path().c_str()};
    app::Application app;
    // Not owning; it is valid as long as app.shell holds the shell.
    MediaShell* shell = nullptr;
};

TEST_F(MediaCommands, ArgumentsOfAnotherKindAreRefusedAndAbsentOnesAreEmpty) {
    // Each row gives a single argument of the wrong kind. The third leaves `name` out, so the
    // refusal there can come only from `data`.
    const std::pair<const char*, Json> refused[] = {
        {"media_probe", {{"path", 5}}},
        {"media_stash", {{"name", true}}},
        {"media_stash", {{"data", Json::array()}}},
        {"media_pick", {{"start", 1.5}}},
    };
    for (const auto& [name, args] : refused) {
        const Answer answer = call(name, args);
        EXPECT_FALSE(answer.resolved) << name << " " << args.dump();
        EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args `")) << answer.value;
    }
    // A missing key and an explicit null both count as an empty path. The message starts with a
    // space because the empty file name stands before it.
    EXPECT_EQ(resolved("media_probe", Json::object())["code"], "ENOTMEDIA");
    EXPECT_EQ(resolved("media_probe", {{"path", nullptr}})["error"], " is not a kind of file a tile can show");
    // With `data` absent there is nothing to store, which is an answer with a code and not a
    // rejection.
    EXPECT_EQ(resolved("media_stash", {{"name", nullptr}})["code"], "EEMPTY");
    EXPECT_TRUE(scope().empty());
}

TEST_F(MediaCommands, ProbeAdmitsTheCanonicalPathItAnswers) {
    test::file_write(temp / "real" / "song.mp3", "ID3");
    fs::create_directory_symlink(temp / "real", temp / "alias");
    // The file is asked for through the link, alias/song.mp3, while the answer has to name
    // real/song.mp3.
    const Json reply = resolved("media_probe", {{"path", (temp / "alias" / "song.mp3").string()}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The temporary folder's own path may contain links too, so the expected value is resolved as
    // well.
    const std::string canonical = fs::canonical(temp / "real" / "song.mp3").string();
    EXPECT_EQ(reply["media"]["path"], canonical);
    EXPECT_EQ(reply["media"]["kind"], "audio");
    // Comparing the whole list shows that the path through the link was not admitted beside the
    // canonical one.
    EXPECT_EQ(scope(), std::vector<std::string>{canonical});

    // The same file is probed again with the shell gone, so the shell is all that differs. The raw
    // pointer is cleared because it would dangle.
    app.shell.reset();
    shell = nullptr;
    const Json without = resolved("media_probe", {{"path", canonical}});
    EXPECT_EQ(without["code"], "ESCOPE");
    EXPECT_EQ(without["error"], "that file could not be handed to the window: no window shell is running");
}

TEST_F(MediaCommands, StashWritesIntoThePasteFolderOfTheApplicationData) {
    const Json reply = resolved("media_stash", {{"name", "clip.png"}, {"data", "iVBORw0KGgo="}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const fs::path stored = reply["media"]["path"].get<std::string>();
    // fs::canonical fails on a folder that does not exist, so this also shows that the stash
    // created it.
    EXPECT_EQ(stored.parent_path(), fs::canonical(temp / "Corvanta" / "pasted"));
    EXPECT_TRUE(reply["media"]["name"].get<std::string>().starts_with("clip-"));
    // The twelve base64 characters end in one pad, which gives 12 / 4 * 3 - 1 = 8 bytes, the eight
    // listed here.
    EXPECT_EQ(test::file_text(stored), "\x89PNG\r\n\x1A\n");
    // Three characters without padding are no whole base64 group. Comparing the dumped text fixes
    // the order of the keys as well as their values.
    EXPECT_EQ(resolved("media_stash", {{"name", "x.png"}, {"data", "AAA"}}).dump(),
              R"({"ok":false,"code":"EDATA","error":"that clipboard image could not be read"})");
}

TEST_F(MediaCommands, PickOffersTheFiveFiltersAndStartsOnlyInAFolder) {
    test::file_write(temp / "file.png", "png");
    // `start` is the folder the dialog should receive, `answer` what the shell lets the user
    // choose.
    struct Case {
        Json args;
        std::string start;
        std::optional<std::string> answer;
    };
    // Only the first row names an existing folder. A file, a missing path and an absent key all
    // lead to an empty start, and the dialog opens all the same.
    const Case cases[] = {
        {{{"start", temp.path().string()}}, temp.path().string(), (temp / "file.png").string()},
        {{{"start", (temp / "file.png").string()}}, "", std::nullopt},
        {{{"start", (temp / "missing").string()}}, "", std::nullopt},
        {Json::object(), "", std::nullopt},
    };
    for (const Case& c : cases) {
        shell->next_answer = c.answer;
        const Json chosen = resolved("media_pick", c.args);
        // A dialog closed without a choice resolves to null and is no rejection.
        EXPECT_EQ(chosen, c.answer ? Json(*c.answer) : Json(nullptr)) << c.args.dump();
    }
    std::lock_guard guard(shell->lock);
    ASSERT_EQ(shell->asked.size(), std::size(cases));
    // Each call waited for its reply before the next began, so the dialogs lie in the order of the
    // cases.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const platform::FileDialog& dialog = shell->asked[i];
        EXPECT_EQ(dialog.action, platform::FileDialog::Action::Open);
        EXPECT_EQ(dialog.title, "Open a file");
        EXPECT_EQ(dialog.start, cases[i].start) << i;
    }
    const auto& filters = shell->asked[0].filters;
    std::vector<std::string> names;
    for (const platform::FileFilter& filter : filters)
        names.push_back(filter.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Media", "Images", "Video", "Audio", "PDF"}));
    // Fatal, because the lines below index up to filters[4].
    ASSERT_EQ(filters.size(), 5u);
    // "Media" joins the four other filters: 7 images + 2 video + 4 audio + 1 PDF = 14 patterns.
    EXPECT_EQ(filters[0].patterns.size(), 14u);
    EXPECT_EQ(filters[1].patterns.size(), 7u);
    // Each letter is a class of both cases, so clip.MP4 matches as clip.mp4 does even where
    // patterns are case-sensitive.
    EXPECT_EQ(filters[2].patterns, (std::vector<std::string>{"*.[mM][pP]4", "*.[wW][eE][bB][mM]"}));
    EXPECT_EQ(filters[3].patterns.size(), 4u);
    EXPECT_EQ(filters[4].patterns, std::vector<std::string>{"*.[pP][dD][fF]"});
}

}  // namespace media_commands_test
}  // namespace
