// Output streams through the events against a window shell whose event loop the test turns: what
// arrives before a turn goes in one delivery per window, what no page listens to is handed back,
// and a drain keeps a session's end behind its output.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "app/events.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace events_stream_test {

class LoopShell : public platform::Shell {
public:
    std::deque<std::function<void()>> loop;
    std::deque<std::function<void()>> later;  // posted with a delay; runs when the test says the time came
    std::vector<std::chrono::milliseconds> delays;
    std::set<std::string> listening{"main"};
    std::vector<std::string> sent;  // "label event payload", in the order the pages got them

    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string&) const override { return true; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main", "popout-1"}; }
    bool window_listens(const std::string& label, const std::string&) const override { return listening.count(label); }
    void emit_to_window(const std::string& label, const std::string& event, const std::string& payload) override {
        sent.push_back(label + " " + event + " " + payload);
    }
    // Each part as id[data].
    void emit_stream_to_window(const std::string& label, const std::string& event,
                               const std::vector<StreamPart>& parts) override {
        std::string joined;
        for (const auto& part : parts)
            joined += (joined.empty() ? "" : " ") + part.id + "[" + part.data + "]";
        sent.push_back(label + " " + event + " " + joined);
    }
    void emit_all(const std::string& event, const std::string& payload) override {
        post([this, event, payload] { sent.push_back("all " + event + " " + payload); });
    }
    void post(std::function<void()> work) override { loop.push_back(std::move(work)); }
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        delays.push_back(delay);
        later.push_back(std::move(work));
    }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void asset_scope_allow(const std::string&) override {}

    void turn() {
        while (!loop.empty()) {
            auto work = std::move(loop.front());
            loop.pop_front();
            work();
        }
    }
    void time_passes() {
        while (!later.empty()) {
            loop.push_back(std::move(later.front()));
            later.pop_front();
        }
        turn();
    }
};

struct Recorded {
    std::vector<std::string> unsent;
    app::Events::Unsent handler() {
        return [this](const std::string& id, std::uint64_t count) { unsent.push_back(id + "=" + std::to_string(count)); };
    }
};


TEST(EventsStream, ChunksBeforeATurnGoInOneDeliveryPerWindowAndUnheardOutputComesBack) {
    LoopShell shell;
    app::Events events;
    events.attach(&shell);
    Recorded recorded;
    events.emit_stream("main", "term:data", "t1", "ab", 2, recorded.handler());
    events.emit_stream("main", "term:data", "t2", "x", 1, recorded.handler());
    events.emit_stream("popout-1", "term:data", "t9", "lost", 4, recorded.handler());
    events.emit_stream("main", "term:data", "t1", "cd", 2, recorded.handler());
    EXPECT_EQ(shell.loop.size(), 1u) << "one take for all of them";
    shell.turn();
    ASSERT_EQ(shell.sent.size(), 1u);
    EXPECT_EQ(shell.sent[0], "main term:data t2[x] t1[abcd]");
    EXPECT_EQ(recorded.unsent, std::vector<std::string>{"t9=4"});

    // Right after a take the next one waits out the rest of the gap (unless the test itself was
    // kept off the processor for all of it); without a shell nothing is held.
    events.emit_stream("main", "term:data", "t1", "e", 1, recorded.handler());
    shell.turn();
    if (!shell.delays.empty()) {
        EXPECT_EQ(shell.sent.size(), 1u);
        EXPECT_GT(shell.delays[0].count(), 0);
        EXPECT_LE(shell.delays[0].count(), 8);
    }
    shell.time_passes();
    EXPECT_EQ(shell.sent.back(), "main term:data t1[e]");
    app::Events detached;
    detached.emit_stream("main", "term:data", "t3", "nobody", 6, recorded.handler());
    EXPECT_EQ(recorded.unsent.back(), "t3=6");
}

TEST(EventsStream, ADrainedStreamGoesAheadOfTheEndSentAfterIt) {
    LoopShell shell;
    app::Events events;
    events.attach(&shell);
    Recorded recorded;
    events.emit_stream("main", "term:data", "t1", "warm", 4, recorded.handler());
    shell.turn();
    // This chunk's take waits for the gap, behind the end of the session posted meanwhile.
    events.emit_stream("main", "term:data", "t1", "last words", 10, recorded.handler());
    events.stream_drain("term:data");
    events.emit_all("term:exit", Json{{"id", "t1"}});
    shell.turn();
    shell.time_passes();
    ASSERT_EQ(shell.sent.size(), 3u) << "the delayed take finds nothing left";
    EXPECT_EQ(shell.sent[1], "main term:data t1[last words]");
    EXPECT_EQ(shell.sent[2], R"(all term:exit {"id":"t1"})");
}

}  // namespace events_stream_test
}  // namespace
