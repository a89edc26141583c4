// The transcript scan on real folders: which files the walk takes, files that go away, old files,
// repeats across scans, FIFOs and links in a transcript's place, and the usage service's answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/services/usage_scan_service.hpp"
#include "core/usage/usage_index.hpp"
#include "host/usage/transcripts_walk.hpp"
#include "host/usage/usage_store.hpp"
#include "platform/files/found_reader.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta {
namespace {
namespace scan_test {

namespace fs = std::filesystem;

// Within the hours the index keeps: an hour ago.
std::string recent_timestamp() {
    std::time_t at = std::time(nullptr) - 3600;
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    char text[32];
    // Whole seconds and a fixed layout give 20 characters at any time, so the same line built
    // twice, even seconds apart, has the same byte length. The offset check on the saved index
    // needs that.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The request id is the same "r" in each line, so two lines are repeats exactly when their message
// ids match. The closing newline matters too: the scan leaves a last line without one for later.
std::string usage_line(const std::string& id, int output) {
    return R"({"type":"assistant","timestamp":")" + recent_timestamp() + R"(","requestId":"r","cwd":"/w/app",)"
           R"("message":{"id":")" +
           id + R"(","model":"claude-x","usage":{"output_tokens":)" + std::to_string(output) + "}}}\n";
}

// Makes the missing folders, so a test can name a path at any depth. Bytes already in the file
// stay as they were, and the stream closes on return, so a scan that follows sees the whole text.
void append(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << bytes;
}

// m_root has to stay the first member: m_config and m_projects are built from its path, and
// members are initialised in declaration order.
class UsageScan : public ::testing::Test {
protected:
    UsageScan() : m_config("CLAUDE_CONFIG_DIR", (m_root / "claude").c_str()) {
        fs::create_directories(m_projects);
        m_store.path = m_root / "data" / "claude-usage-index.json";
    }

    // Output tokens and calls over every hour of one file's entry; nothing when it has none.
    std::optional<std::pair<double, double>> counted(const std::string& label) {
        // Takes files_lock itself, so call it before a test locks the store for its own reads, or
        // after that lock's block has ended.
        std::lock_guard lock(m_store.files_lock);
        auto found = m_store.files.find(label);
        // No entry and an entry with nothing counted are different answers: a file recorded but
        // left unread gives {0, 0}.
        if (found == m_store.files.end())
            return std::nullopt;
        std::pair<double, double> sums{0, 0};
        for (const auto& [hour, models] : found->second.hours)
            for (const auto& [model, bucket] : models) {
                // In a bucket, slot 1 holds output tokens and slot 5 the number of calls.
                sums.first += bucket[1];
                sums.second += bucket[5];
            }
        return sums;
    }

    std::vector<std::string> labels() {
        std::lock_guard lock(m_store.files_lock);
        std::vector<std::string> names;
        for (const auto& [label, state] : m_store.files)
            names.push_back(label);
        // Sorted so that the expected list doesn't depend on the order in which the store
        // iterates.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempFolder m_root;
    test::EnvOverride m_config;
    fs::path m_projects = m_root / "claude" / "projects";
    host::UsageStore m_store;
};

TEST_F(UsageScan, WalkTakesRegularJsonlFilesOfRealProjectFoldersDownToThreeLevels) {
    // Lies directly in the projects folder, outside any project, so it is left out.
    append(m_projects / "stray.jsonl", usage_line("m0", 1));
    append(m_projects / "p" / "top.jsonl", usage_line("m1", 1));
    // Three folders below the project p is the deepest level taken; the next file, four below, is
    // not.
    append(m_projects / "p" / "a" / "b" / "c" / "deep.jsonl", usage_line("m2", 1));
    append(m_projects / "p" / "a" / "b" / "c" / "d" / "too-deep.jsonl", usage_line("m3", 1));
    // The name is nothing but the suffix; std::filesystem sees a dot file with no extension here.
    append(m_projects / "p" / ".jsonl", usage_line("m4", 1));
    append(m_projects / "p" / "upper.JSONL", usage_line("m5", 1));
    append(m_projects / "p" / "notes.txt", usage_line("m6", 1));
    // The target is outside the projects folder and can be reached only through the links below:
    // one in place of a project, one of a folder, one of a transcript.
    append(m_root / "elsewhere" / "linked.jsonl", usage_line("m7", 1));
    fs::create_directory_symlink(m_root / "elsewhere", m_projects / "linked-project");
    fs::create_directory_symlink(m_root / "elsewhere", m_projects / "p" / "linked-folder");
    fs::create_symlink(m_root / "elsewhere" / "linked.jsonl", m_projects / "p" / "link.jsonl");
    ASSERT_EQ(::mkfifo((m_projects / "p" / "pipe.jsonl").c_str(), 0600), 0);

    // The FIFO has no writer: a scan that opened it for reading would wait here for ever.
    host::usage_scan(m_store, 7);
    EXPECT_EQ(labels(), (std::vector<std::string>{"p/a/b/c/deep.jsonl", "p/top.jsonl"}));
    EXPECT_EQ(counted("p/top.jsonl"), std::make_pair(1.0, 1.0));
    std::lock_guard lock(m_store.files_lock);
    EXPECT_EQ(m_store.files.at("p/a/b/c/deep.jsonl").project, "p");
    EXPECT_EQ(m_store.files.at("p/a/b/c/deep.jsonl").cwd, "/w/app");
}

// Opens the paths directly, because the walk would already have passed over both; this covers a
// path that changes between listing and opening.
TEST_F(UsageScan, AFifoOrLinkSwappedInAfterTheListingIsRefusedAtOnce) {
    const fs::path fifo = m_root / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto opened = platform::FoundReader::open(fifo, 0);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "not a regular file");

    append(m_root / "real.jsonl", usage_line("m1", 1));
    fs::create_symlink(m_root / "real.jsonl", m_root / "link.jsonl");
    EXPECT_FALSE(platform::FoundReader::open(m_root / "link.jsonl", 0));
    EXPECT_TRUE(platform::FoundReader::open(m_root / "real.jsonl", 0));
}

TEST_F(UsageScan, DeletedFilesLeaveTheStoreAndTheSavedIndex) {
    append(m_projects / "p" / "kept.jsonl", usage_line("m1", 3));
    append(m_projects / "p" / "gone.jsonl", usage_line("m2", 4));
    append(m_projects / "q" / "sub" / "gone-too.jsonl", usage_line("m3", 5));
    host::usage_scan(m_store, 7);
    EXPECT_EQ(labels().size(), 3u);

    fs::remove(m_projects / "p" / "gone.jsonl");
    // Removes a whole project, where the line above removes one file from a project that stays.
    fs::remove_all(m_projects / "q");
    host::usage_scan(m_store, 7);
    host::usage_index_save(m_store);

    auto saved = test::file_text(m_store.path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(test::file_mode(m_store.path), 0600u);
    EXPECT_EQ(saved->find('\n'), std::string::npos);
    auto index = core::usage_index_read(*saved);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 1u);
    const auto& kept = index->at("p/kept.jsonl");
    // The one line was read to its end, so the offset is that line's byte length.
    EXPECT_EQ(kept.offset, usage_line("m1", 3).size());
    ASSERT_EQ(kept.hours.size(), 1u);
    EXPECT_EQ(kept.hours.begin()->second.at("claude-x")[1], 3);
}

TEST_F(UsageScan, FileUntouchedFor32DaysIsRecordedUnreadAndLaterOnlyItsNewBytesAreRead) {
    const fs::path file = m_projects / "p" / "old.jsonl";
    append(file, usage_line("m1", 100));
    // Only the file's age is old: the line inside is stamped an hour ago and would add 100 if it
    // were read. The zeros below therefore show that the modification time decided.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
    host::usage_scan(m_store, 7);
    ASSERT_EQ(counted("p/old.jsonl"), std::make_pair(0.0, 0.0));
    {
        std::lock_guard lock(m_store.files_lock);
        // The offset is put at the end although nothing was read, which is what keeps the old 100
        // out of later scans.
        EXPECT_EQ(m_store.files.at("p/old.jsonl").offset, fs::file_size(file));
    }

    // Writing also makes the modification time current, so the next scan reads the file, from the
    // stored offset: 7, not 107.
    append(file, usage_line("m2", 7));
    host::usage_scan(m_store, 7);
    EXPECT_EQ(counted("p/old.jsonl"), std::make_pair(7.0, 1.0));
}

TEST_F(UsageScan, RepeatsWithinTheLastEightKeysCountOnceAcrossScans) {
    const fs::path file = m_projects / "p" / "t.jsonl";
    // m1 counts once, the broken line is skipped without stopping the scan, and m2 follows: 1 + 2
    // = 3 tokens in 2 calls.
    append(file, usage_line("m1", 1) + usage_line("m1", 1) + "not json\n" + usage_line("m2", 2));
    host::usage_scan(m_store, 7);
    EXPECT_EQ(counted("p/t.jsonl"), std::make_pair(3.0, 2.0));

    // Straddling two scans, m2 is still dropped; m1 comes back once eight other keys pushed it out.
    std::string more = usage_line("m2", 2);
    // Seven new keys, m3 to m9; with m2 they fill the eight places, so m1 is no longer remembered.
    for (int i = 3; i <= 9; ++i)
        more += usage_line("m" + std::to_string(i), 10);
    more += usage_line("m1", 1);
    append(file, more);
    host::usage_scan(m_store, 7);
    // The second scan adds 7 x 10 tokens and the returning m1: 74 tokens in 10 calls.
    EXPECT_EQ(counted("p/t.jsonl"), std::make_pair(3.0 + 70 + 1, 2.0 + 7 + 1));
}

TEST_F(UsageScan, NoProjectsFolderAnswersNotAvailableAndLeavesTheStore) {
    test::EnvOverride missing("CLAUDE_CONFIG_DIR", (m_root / "nowhere").c_str());
    EXPECT_EQ(host::usage_scan(m_store, 7).dump(),
              R"({"available":false,"reason":"no Claude Code transcripts on this machine","scanning":false})");
    std::lock_guard lock(m_store.loaded_lock);
    // The index is marked as loaded even when there is no folder to scan.
    EXPECT_TRUE(m_store.loaded);
}

TEST_F(UsageScan, ProjectsFolderFallsBackToTheProfileFolder) {
    test::EnvOverride unset("CLAUDE_CONFIG_DIR", "");
    test::EnvOverride profile("USERPROFILE", (m_root / "profile").c_str());
    // The profile path gets ".claude" added, whereas CLAUDE_CONFIG_DIR is itself the folder that
    // holds "projects".
    EXPECT_EQ(host::usage_projects_folder(), m_root / "profile" / ".claude" / "projects");
}

TEST_F(UsageScan, ServiceAnswersTheScanOrNotAvailableWhenTheJobIsDropped) {
    test::EnvOverride missing("CLAUDE_CONFIG_DIR", (m_root / "nowhere").c_str());
    auto store = std::make_shared<host::UsageStore>();
    store->path = m_root / "index.json";
    std::thread::id worker;
    host::BlockingRun on_a_thread = [&worker](std::function<void()> job) {
        std::thread thread(std::move(job));
        // The id must be taken before detach, after which the thread object no longer names a
        // thread.
        worker = thread.get_id();
        thread.detach();
    };
    auto answer = test::await_now(app::usage_scan_service(on_a_thread, store, 7));
    EXPECT_EQ(answer["reason"], "no Claude Code transcripts on this machine");
    EXPECT_NE(worker, std::this_thread::get_id());

    // Destroys the job without running it; the awaiting side must still finish, with an answer
    // that carries no reason.
    host::BlockingRun dropping = [](std::function<void()>) {};
    EXPECT_EQ(test::await_now(app::usage_scan_service(dropping, store, 7)).dump(), R"({"available":false})");
}

}  // namespace scan_test
}  // namespace
}  // namespace corvanta
