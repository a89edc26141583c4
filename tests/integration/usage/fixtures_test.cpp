// The scan over transcripts the real CLI wrote against the mock (tests/fixtures/usage): what it
// finds must be what the mock was told to answer (scripted.json), each reply counted once.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/usage/usage_store.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta {
namespace {
namespace fixtures_test {

namespace fs = std::filesystem;
using core::Json;
using core::UsageBucket;

const fs::path fixtures = fs::path(CORVANTA_SOURCE_DIR) / "tests/fixtures/usage";

Json scripted() { return Json::parse(*test::file_text(fixtures / "scripted.json")); }

// Model key to the sum of its buckets, over every hour.
using Totals = std::map<std::string, UsageBucket>;

void add(Totals& totals, const std::string& model, const UsageBucket& bucket) {
    UsageBucket& into = totals.try_emplace(model, UsageBucket{}).first->second;
    for (std::size_t i = 0; i < into.size(); ++i)
        into[i] += bucket[i];
}

// What a reply's usage must come to, by the mock's numbers; the CLI writes an empty
// cache_creation when the reply had none, so the total stands for the 5-minute writes.
Totals expected_of(const Json& replies, const std::string& model) {
    Totals totals;
    for (const Json& reply : replies) {
        const Json& usage = reply["usage"];
        const Json split = usage.value("cache_creation", Json::object());
        double write_5m = split.value("ephemeral_5m_input_tokens", 0.0);
        const double write_1h = split.value("ephemeral_1h_input_tokens", 0.0);
        if (write_5m == 0 && write_1h == 0)
            write_5m = usage.value("cache_creation_input_tokens", 0.0);
        const std::string key = model + (usage.value("speed", "") == "fast" ? "!fast" : "");
        add(totals, key,
            {usage["input_tokens"].get<double>(), usage["output_tokens"].get<double>(), write_5m, write_1h,
             usage["cache_read_input_tokens"].get<double>(), 1});
    }
    return totals;
}

Totals totals_of(const core::TranscriptState& state) {
    Totals totals;
    for (const auto& [hour, models] : state.hours)
        for (const auto& [model, bucket] : models)
            add(totals, model, bucket);
    return totals;
}

std::string session_file(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jsonl")
            return entry.path().filename().string();
    return {};
}

// Hours of the assistant lines, read with the C library rather than the product's reader.
std::vector<std::int64_t> assistant_hours(const std::string& text) {
    std::vector<std::int64_t> hours;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const Json line = Json::parse(text.substr(at, end - at));
        if (line.value("type", "") != "assistant")
            continue;
        std::tm parts{};
        ::strptime(line["timestamp"].get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
        hours.push_back(static_cast<std::int64_t>(::timegm(&parts)) / 3600);
    }
    return hours;
}

struct Recorded {
    std::string folder;  // the project folder as the CLI named it
    std::string name;    // the working folder's last name
    std::vector<std::string> replies;  // members of scripted.json, in order
    std::vector<std::string> keys;     // message id "|" request id, oldest first
};

const std::vector<Recorded> recorded = {
    {"-home-dev-code-hello", "hello", {"text/replies"}, {"msg_mock_000001|req_mock_000001"}},
    // The first reply is written as two lines, text then tool call, with one id: counted once.
    {"-home-dev-code-reader", "reader", {"tool/replies"},
     {"msg_mock_000001|req_mock_000001", "msg_mock_000002|req_mock_000002"}},
    {"-home-dev-code-resume", "resume", {"resumed/replies", "resumed/resumeReplies"},
     {"msg_mock_000001|req_mock_000001", "msg_mock_000002|req_mock_000002"}},
};

class UsageFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(projects);
        for (const Recorded& r : recorded)
            fs::copy(fixtures / r.folder, projects / r.folder, fs::copy_options::recursive);
        store.path = temp / "appdata" / "claude-usage-index.json";
    }

    test::TempFolder temp;
    fs::path projects = temp / "claude-config" / "projects";
    test::EnvOverride config{"CLAUDE_CONFIG_DIR", (temp / "claude-config").c_str()};
    host::UsageStore store;
};

TEST_F(UsageFixtures, EachRecordedReplyIsCountedOnceInItsHour) {
    const Json script = scripted();
    const Json report = host::usage_scan(store, 7);
    EXPECT_EQ(report["available"], true);
    EXPECT_EQ(report["scanning"], false);

    std::lock_guard lock(store.files_lock);
    ASSERT_EQ(store.files.size(), recorded.size());
    for (const Recorded& r : recorded) {
        SCOPED_TRACE(r.folder);
        const std::string file = session_file(projects / r.folder);
        const auto found = store.files.find(r.folder + "/" + file);
        ASSERT_NE(found, store.files.end());
        const core::TranscriptState& state = found->second;

        Json replies = Json::array();
        for (const std::string& member : r.replies)
            for (const Json& reply : script[Json::json_pointer("/" + member)])
                replies.push_back(reply);
        EXPECT_EQ(totals_of(state), expected_of(replies, script["model"]));

        const std::string text = *test::file_text(projects / r.folder / file);
        for (const auto& [hour, models] : state.hours) {
            const auto hours = assistant_hours(text);
            EXPECT_NE(std::find(hours.begin(), hours.end(), hour), hours.end()) << "hour " << hour;
        }
        EXPECT_EQ(state.project, r.folder);
        EXPECT_EQ(state.cwd, "/home/dev/code/" + r.name);
        EXPECT_EQ(state.tail, r.keys);
        EXPECT_EQ(state.offset, text.size());
        EXPECT_EQ(state.size, text.size());
    }
}

// The resumed run appends to the session file: scanned before and after, the second scan adds
// that turn alone and leaves the first as it was.
TEST_F(UsageFixtures, AResumedSessionAddsOnlyItsNewTurn) {
    const Json script = scripted();
    const Recorded& resume = recorded[2];
    const fs::path path = projects / resume.folder / session_file(projects / resume.folder);
    const std::string text = *test::file_text(path);
    // The first run ends with its cost line; the resumed run's lines follow it.
    const std::size_t cost = text.find("\"type\":\"cost-state\"");
    ASSERT_NE(cost, std::string::npos);
    const std::size_t cut = text.find('\n', cost) + 1;
    ASSERT_LT(cut, text.size());
    test::file_write(path, text.substr(0, cut));

    const std::string label = resume.folder + "/" + path.filename().string();
    host::usage_scan(store, 1);
    Totals first;
    {
        std::lock_guard lock(store.files_lock);
        first = totals_of(store.files.at(label));
        EXPECT_EQ(store.files.at(label).offset, cut);
    }
    EXPECT_EQ(first, expected_of(script["resumed"]["replies"], script["model"]));

    std::ofstream(path, std::ios::binary | std::ios::app) << text.substr(cut);
    host::usage_scan(store, 1);
    Json both = script["resumed"]["replies"];
    both.push_back(script["resumed"]["resumeReplies"][0]);
    std::lock_guard lock(store.files_lock);
    const core::TranscriptState& state = store.files.at(label);
    EXPECT_EQ(totals_of(state), expected_of(both, script["model"]));
    EXPECT_EQ(state.offset, text.size());
    EXPECT_EQ(state.tail, resume.keys);
}

}  // namespace fixtures_test
}  // namespace
}  // namespace corvanta
