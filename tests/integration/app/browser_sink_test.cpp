// The terminal sink's address watch against the open browser tile count: no scan and no kept line
// while no tile is open, the kept lines dropped when the last one closes, a session's line dropped
// when it ends.
#include <gtest/gtest.h>

#include <mutex>

#include "app/application.hpp"
#include "app/commands/browser.hpp"
#include "app/term_sink.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace browser_sink_test {

// Stands in for the window shell and keeps only the address announcements sent to the main window.
// Posted work runs at once on the calling thread, so a test can look at the result straight after
// the call with no event loop to turn.
class RecordingShell : public platform::Shell {
public:
    std::mutex lock;
    std::vector<Json> announced;

    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string&) const override { return true; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    void emit_to_window(const std::string& label, const std::string& event, const std::string& payload) override {
        std::lock_guard guard(lock);
        // Other events and other windows are ignored, so the terminal's own output events can't
        // disturb the counts. The payload is parsed so that it is compared as a value and not as
        // text.
        if (label == "main" && event == "browser:terminal")
            announced.push_back(Json::parse(payload));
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

class BrowserSinkTest : public ::testing::Test {
protected:
    BrowserSinkTest() {
        app.state = std::make_shared<app::State>();
        auto owned = std::make_unique<RecordingShell>();
        // The plain pointer is taken before ownership moves to the application, and it stays valid
        // for as long as app.shell holds this object.
        shell = owned.get();
        app.shell = std::move(owned);
        app.events.attach(shell);
        sink = app::term_sink_make(app);
    }

    // Copies the map under its lock, so the comparison afterwards works on a fixed snapshot.
    std::map<std::string, std::string> kept() {
        std::lock_guard guard(app.state->terminal_sniff.lock);
        return app.state->terminal_sniff.value;
    }

    void output(const std::string& id, const std::string& text) { sink->on_data(id, std::nullopt, text, text.size()); }

    app::Application app;
    RecordingShell* shell = nullptr;
    std::shared_ptr<host::TermSink> sink;
};

TEST_F(BrowserSinkTest, TheWatchFollowsTheOpenTileCount) {
    // The chunk holds one complete line with an address and one line without its newline, so it
    // would show both an announcement and a kept line if the watch were running.
    output("t1", "  Local:   http://localhost:5173/\n  unfinished http://local");
    EXPECT_TRUE(shell->announced.empty());
    EXPECT_TRUE(kept().empty()) << "no line is kept while no tile is open";

    // Two opens bring the count to 2, so the first close below leaves 1 and must not clear
    // anything.
    app::browser_tiles_opened(*app.state);
    app::browser_tiles_opened(*app.state);
    output("t1", "  Local:   http://localhost:5173/\n  unfinished http://local");
    output("t2", "building");
    ASSERT_EQ(shell->announced.size(), 1u);
    EXPECT_EQ(shell->announced[0], (Json{{"id", "t1"}, {"url", "http://localhost:5173/"}}));
    // Only the text after the last newline is kept for each session. For t1 that is the unfinished
    // line, and for t2, whose chunk has no newline, it is the whole chunk.
    EXPECT_EQ(kept(), (std::map<std::string, std::string>{{"t1", "  unfinished http://local"}, {"t2", "building"}}));

    sink->on_exit("t2", 0);
    EXPECT_EQ(kept().count("t2"), 0u) << "an ended session's line goes with it";

    app::browser_tiles_closed(*app.state);
    EXPECT_EQ(kept().size(), 1u) << "one tile is still open";
    app::browser_tiles_closed(*app.state);
    EXPECT_TRUE(kept().empty()) << "the last tile took the kept lines with it";
    // This is the third close for two opens, so the count is already 0 when it comes.
    app::browser_tiles_closed(*app.state);
    EXPECT_EQ(app.state->browser_tiles_open.load(), 0u) << "the count never goes below zero";

    // The line cut when the last tile closed is not completed by later output either.
    output("t1", "host:3000/\n");
    EXPECT_EQ(shell->announced.size(), 1u);
}

}  // namespace browser_sink_test
}  // namespace
