// The scan reads only what was appended since the last one, and the index carries that across
// runs: real files in a temporary projects folder, hand-written lines.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/usage/usage_store.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta {
namespace {
namespace incremental_test {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* label = "-home-dev-app/s1.jsonl";

std::string iso_hours_ago(int hours) {
    const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - hours * 3600;
    std::tm parts{};
    ::gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
    return text;
}

// One assistant line, of the same length whatever `output` (up to 8 digits), so that lines can
// replace each other in place.
std::string usage_line(const std::string& id, int output, int hours_ago = 1) {
    const std::string digits = std::to_string(output);
    const std::string pad(8 - digits.size(), 'x');
    return "{\"type\":\"assistant\",\"cwd\":\"/home/dev/app\",\"requestId\":\"req_" + id +
           "\",\"timestamp\":\"" + iso_hours_ago(hours_ago) + "\",\"message\":{\"id\":\"msg_" + id +
           "\",\"model\":\"claude-sonnet-4-5\",\"usage\":{\"input_tokens\":10,\"output_tokens\":" +
           digits + ",\"pad\":\"" + pad + "\"}}}\n";
}

class UsageIncremental : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(projects / "-home-dev-app");
        store.path = index;
    }

    void append(const std::string& text, const char* name = "s1.jsonl") {
        std::ofstream(projects / "-home-dev-app" / name, std::ios::binary | std::ios::app) << text;
    }

    Json scan(host::UsageStore& which) { return host::usage_scan(which, 1); }

    // Output tokens and calls over every hour of the file; -1 when the file has no entry.
    std::pair<double, double> output_and_calls(host::UsageStore& which, const std::string& key = label) {
        std::lock_guard lock(which.files_lock);
        const auto found = which.files.find(key);
        if (found == which.files.end())
            return {-1, -1};
        double output = 0, calls = 0;
        for (const auto& [hour, models] : found->second.hours)
            for (const auto& [model, bucket] : models) {
                output += bucket[1];
                calls += bucket[5];
            }
        return {output, calls};
    }

    test::TempFolder temp;
    fs::path projects = temp / "claude-config" / "projects";
    fs::path file = projects / "-home-dev-app" / "s1.jsonl";
    fs::path index = temp / "appdata" / "claude-usage-index.json";
    test::EnvOverride config{"CLAUDE_CONFIG_DIR", (temp / "claude-config").c_str()};
    host::UsageStore store;
};

TEST_F(UsageIncremental, AppendedLinesAreAddedAndReadBytesAreNotReadAgain) {
    append(usage_line("a", 100));
    scan(store);
    EXPECT_EQ(output_and_calls(store), std::make_pair(100.0, 1.0));

    append(usage_line("b", 20) + usage_line("c", 3));
    scan(store);
    EXPECT_EQ(output_and_calls(store), std::make_pair(123.0, 3.0));

    // Read bytes replaced by other valid lines of the same length, and one line appended: only
    // the appended one counts, since the scan goes on from its offset.
    const std::string replaced = usage_line("x", 900000) + usage_line("y", 800000) + usage_line("z", 700000);
    ASSERT_EQ(replaced.size(), fs::file_size(file));
    test::file_write(file, replaced);
    append(usage_line("d", 4000));
    scan(store);
    EXPECT_EQ(output_and_calls(store), std::make_pair(4123.0, 4.0));

    // A partial last line waits for its end.
    const std::string half = usage_line("e", 50000);
    append(half.substr(0, 40));
    scan(store);
    EXPECT_EQ(output_and_calls(store), std::make_pair(4123.0, 4.0));
    append(half.substr(40));
    scan(store);
    EXPECT_EQ(output_and_calls(store), std::make_pair(54123.0, 5.0));
}

TEST_F(UsageIncremental, AShrunkFileIsReadFromTheStart) {
    append(usage_line("a", 100) + usage_line("b", 200));
    scan(store);
    test::file_write(file, usage_line("c", 7));
    scan(store);
    EXPECT_EQ(output_and_calls(store), std::make_pair(7.0, 1.0));
}

TEST_F(UsageIncremental, AFileLargerThanTheBudgetIsNeverRead) {
    append(usage_line("a", 100), "small.jsonl");
    {
        std::ofstream(file, std::ios::binary);
    }
    fs::resize_file(file, 65ull << 20);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(scan(store)["scanning"], true);
        std::lock_guard lock(store.files_lock);
        const auto found = store.files.find(label);
        if (found != store.files.end()) {
            EXPECT_EQ(found->second.offset, 0u);
        }
    }
    EXPECT_EQ(output_and_calls(store, "-home-dev-app/small.jsonl"), std::make_pair(100.0, 1.0));
}

TEST_F(UsageIncremental, TheIndexCarriesOffsetsAndBucketsToTheNextRun) {
    append(usage_line("a", 1500) + usage_line("old", 9, 40 * 24));
    append(usage_line("g", 5), "gone.jsonl");
    scan(store);
    fs::remove(projects / "-home-dev-app" / "gone.jsonl");
    scan(store);
    host::usage_index_save(store);

    const std::string text = *test::file_text(index);
    const Json saved = Json::parse(text);
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << "compact";
    EXPECT_EQ(saved["version"], 1);
    ASSERT_EQ(saved["files"].size(), 1u) << "the deleted file is left out";
    const Json& entry = saved["files"][label];
    ASSERT_EQ(entry["hours"].size(), 1u) << "hours past 32 days are not written";
    EXPECT_NE(text.find("[10.0,1500.0,0.0,0.0,0.0,1.0]"), std::string::npos) << text;
    EXPECT_EQ(entry["offset"], fs::file_size(file));
    struct stat info {};
    ASSERT_EQ(::stat(index.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next run starts from the index: what was read is not counted again.
    host::UsageStore next;
    next.path = index;
    append(usage_line("b", 1));
    scan(next);
    EXPECT_EQ(output_and_calls(next), std::make_pair(1501.0, 2.0));
}

TEST_F(UsageIncremental, NothingIsSavedBeforeAScanLoadedTheIndex) {
    test::file_write(index, "{\"version\":1,\"files\":{\"kept\":{}}}");
    host::usage_index_save(store);
    EXPECT_EQ(*test::file_text(index), "{\"version\":1,\"files\":{\"kept\":{}}}");

    // A damaged index is ignored by the scan and replaced at exit.
    test::file_write(index, "{\"version\":1,\"files\":[");
    append(usage_line("a", 3));
    scan(store);
    EXPECT_EQ(output_and_calls(store), std::make_pair(3.0, 1.0));
    host::usage_index_save(store);
    EXPECT_TRUE(Json::parse(*test::file_text(index))["files"].contains(label));
}

}  // namespace incremental_test
}  // namespace
}  // namespace corvanta
