// The watch table on real inotify and real files: keyed and document watches, use counts, the
// delayed reports that later changes join, folders made again, and the release of watches.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/projects/watcher.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
namespace watcher_test {

// Runs the watch table against real file changes: a test adds folder or document watches, changes
// files, and looks at the JSON reports the registry's callback collected. Reports can arrive on
// another thread, so they are kept under a mutex and handed out as copies. wait_reports returns
// once enough have arrived, while settled sleeps for a fixed time to show that nothing more came.
// Changes close together join into one delayed report, so tests often let earlier ones settle and
// call forget_reports before the change they measure. Counting the entries of /proc/self/task
// gives the threads of this process.
std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class WatchTable : public ::testing::Test {
protected:
    WatchTable() {
        // The callback captures this, so the registry must stop delivering before the fixture is
        // destroyed.
        registry = host::WatchRegistry::create([this](const core::Json& event) {
            std::function<void(const core::Json&)> then;
            {
                std::lock_guard guard(m_lock);
                m_events.push_back({event, Clock::now()});
                // Copied under the lock but called after it is released, so a hook that calls back
                // into the table does not hold m_lock meanwhile. The waiting test is woken before
                // the hook runs, so wait_reports can return while the hook is still busy.
                then = on_event;
            }
            m_changed.notify_all();
            if (then)
                then(event);
        });
    }

    // A report being delivered holds the table: stop it before the fixture's members go.
    ~WatchTable() override {
        // The pointer is empty when a test has already dropped the table itself.
        if (registry)
            host::watch_all_stop(*registry);
    }

    struct Seen {
        core::Json event;
        // The moment of delivery, which lets tests measure the delay after a change and the gap
        // between two reports.
        Clock::time_point at;
    };

    // Waits until at least `count` reports arrived (2 s at most, stretched by the patience factor)
    // and returns them all.
    std::vector<Seen> wait_reports(std::size_t count = 1) {
        std::unique_lock guard(m_lock);
        // The predicate covers reports that came before the wait began as well as spurious
        // wake-ups. On a timeout fewer than count may come back, so callers check the size before
        // they index.
        m_changed.wait_for(guard, test::ceiling(2s), [&] { return m_events.size() >= count; });
        return m_events;
    }

    // Every report that arrives within `quiet`, given that nothing more is due later.
    std::vector<Seen> settled(std::chrono::milliseconds quiet = 500ms) {
        // Sleeps without holding the lock, since the callback needs it to add what arrives in the
        // meantime.
        std::this_thread::sleep_for(quiet);
        std::lock_guard guard(m_lock);
        return m_events;
    }

    void forget_reports() {
        std::lock_guard guard(m_lock);
        // Without this, wait_reports would return at once with reports of earlier changes.
        m_events.clear();
    }

    std::string text(const fs::path& path) const { return path.string(); }

    test::TempFolder temp;
    std::function<void(const core::Json&)> on_event;  // set before the first change, run after each report

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_events;

protected:
    // Last, so that it goes first: no report reaches a half-destroyed fixture.
    std::shared_ptr<host::WatchRegistry> registry;
};

TEST_F(WatchTable, AddsThatFailLeaveNothingBehind) {
    test::file_write(temp / "plain.txt", "x");
    const std::string file = text(temp / "plain.txt");
    const std::string missing = text(temp / "missing");

    auto on_file = host::watch_add(*registry, file, "customize");
    ASSERT_FALSE(on_file.ok());
    EXPECT_EQ(on_file.error(), file + " is not a folder");
    auto on_missing = host::watch_add(*registry, missing, "customize");
    ASSERT_FALSE(on_missing.ok());
    EXPECT_EQ(on_missing.error(), missing + " is not a folder");

    // A bare file name has no parent part, and a document is watched through its folder, so there
    // is nothing to attach to.
    auto bare = host::watch_doc_add(*registry, "notes.md");
    ASSERT_FALSE(bare.ok());
    EXPECT_EQ(bare.error(), "that path has no folder to watch");
    // False shows that the failed add left no use behind that a release could find.
    EXPECT_FALSE(host::watch_remove(*registry, "notes.md"));

    auto in_missing = host::watch_doc_add(*registry, text(temp / "missing" / "notes.md"));
    ASSERT_FALSE(in_missing.ok());
    EXPECT_TRUE(in_missing.error().starts_with("could not watch that folder: ")) << in_missing.error();
    EXPECT_FALSE(host::watch_remove(*registry, text(temp / "missing" / "notes.md")));
}

TEST_F(WatchTable, KeyedWatchReportsTheFolderWithTheFirstKey) {
    fs::create_directories(temp / "a" / "b");
    const std::string folder = text(temp.path());
    ASSERT_TRUE(host::watch_add(*registry, folder, "customize").ok());
    // A different spelling of the same folder, so it joins the existing watch. One change then
    // gives one report, under the key that came first.
    ASSERT_TRUE(host::watch_add(*registry, folder + "//./", "plugin-link").ok());

    // An inotify watch covers a single directory and not what lies below it, so this only arrives
    // if the sub-folders have watches of their own.
    test::file_write(temp / "a" / "b" / "deep.txt", "two levels down");
    auto reports = wait_reports();
    ASSERT_EQ(reports.size(), 1u);
    const core::Json& event = reports[0].event;
    EXPECT_EQ(event["watch"], "customize");
    EXPECT_EQ(event["path"], folder);
    EXPECT_EQ(event["missing"], false);
    EXPECT_TRUE(event["mtimeMs"].is_number_float());
    EXPECT_TRUE(event["size"].is_number_unsigned());

    // A sub-folder made after the watch started is watched as well.
    fs::create_directories(temp / "later" / "deeper");
    // Making the folders is itself a change. Its reports are awaited, given time to finish and
    // cleared, so that the next one can only come from new.txt.
    wait_reports();
    settled(300ms);
    forget_reports();
    test::file_write(temp / "later" / "deeper" / "new.txt", "x");
    reports = wait_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].event["path"], folder);
    EXPECT_EQ(reports[0].event["watch"], "customize");
}

TEST_F(WatchTable, DocumentWatchReportsOnlyItsFileAboutAFifthOfASecondLater) {
    fs::create_directories(temp / "sub");
    test::file_write(temp / "notes.md", "first");
    const std::string doc = text(temp / "notes.md");
    ASSERT_TRUE(host::watch_doc_add(*registry, doc).ok());

    // Neither write may be reported: one is another file in the watched folder, the other has the
    // right name in the wrong folder. They come first, so a wrong report would be in before the
    // final count.
    test::file_write(temp / "other.md", "not watched");
    test::file_write(temp / "sub" / "notes.md", "same name, one folder down");
    // Taken before the write, so the measured delay includes the write itself.
    const auto written = Clock::now();
    test::file_write(temp / "notes.md", "second!");
    auto reports = wait_reports();
    ASSERT_EQ(reports.size(), 1u);
    const auto delay = reports[0].at - written;
    // The lower bound shows that the report was held back to let further changes join, instead of
    // going out at once.
    EXPECT_GE(delay, 100ms);
    EXPECT_LE(delay, test::ceiling(2s));
    const core::Json& event = reports[0].event;
    std::vector<std::string> keys;
    for (const auto& item : event.items())
        keys.push_back(item.key());
    // The keys are compared as a list, so their order is part of the contract too.
    EXPECT_EQ(keys, (std::vector<std::string>{"watch", "path", "mtimeMs", "size", "missing"}));
    EXPECT_TRUE(event["watch"].is_null());
    EXPECT_EQ(event["path"], doc);
    // The text "second!" has 7 bytes, so the size was read after the change and is not that of
    // "first".
    EXPECT_EQ(event["size"], 7);
    EXPECT_EQ(event["missing"], false);
    // File times count from an epoch of their own, so the value is converted to system time before
    // it is cut to whole milliseconds.
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(doc));
    EXPECT_TRUE(event["mtimeMs"].is_number_float());
    EXPECT_EQ(event["mtimeMs"].get<double>(),
              static_cast<double>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(modified.time_since_epoch()).count()));
    // Still one report after a quiet half second, so the two unrelated writes produced none.
    EXPECT_EQ(settled().size(), 1u);
}

TEST_F(WatchTable, TimesAreWholeMillisecondsSince1970OrNullBefore) {
    test::file_write(temp / "notes.md", "x");
    const fs::path doc = temp / "notes.md";
    ASSERT_TRUE(host::watch_doc_add(*registry, text(doc)).ok());
    struct Case {
        std::chrono::sys_time<std::chrono::nanoseconds> time;
        core::Json expected;
    };
    // The first time is 1609459200 s plus 123456789 ns; the part below a millisecond is dropped,
    // which gives 1609459200123. The second lies 23 hours before 1970 and has to become null, not
    // a negative number.
    const Case cases[] = {
        {std::chrono::sys_days{std::chrono::January / 1 / 2021} + 123456789ns, 1609459200123.0},
        {std::chrono::sys_days{std::chrono::December / 31 / 1969} + 1h, nullptr},
    };
    for (const Case& c : cases) {
        forget_reports();
        // Only the time changes and the content stays one byte, so a change of attributes alone
        // must be reported.
        fs::last_write_time(doc, std::chrono::file_clock::from_sys(c.time));
        auto reports = wait_reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].event["mtimeMs"], c.expected);
        EXPECT_EQ(reports[0].event["size"], 1);
        EXPECT_EQ(reports[0].event["missing"], false);
        // Lets late reports of this round arrive, so that the clearing at the start of the next
        // one catches them.
        settled(300ms);
    }
}

TEST_F(WatchTable, DeletedDocumentIsReportedMissing) {
    test::file_write(temp / "notes.md", "x");
    const std::string doc = text(temp / "notes.md");
    ASSERT_TRUE(host::watch_doc_add(*registry, doc).ok());
    fs::remove(temp / "notes.md");
    auto reports = wait_reports();
    ASSERT_EQ(reports.size(), 1u);
    // A missing file has no time and no size, so both are null. The exact text also fixes the
    // order of the keys.
    EXPECT_EQ(reports[0].event.dump(),
              R"({"watch":null,"path":")" + doc + R"(","mtimeMs":null,"size":null,"missing":true})");
}

TEST_F(WatchTable, UseCountsKeepTheWatchUntilTheLastRelease) {
    test::file_write(temp / "notes.md", "x");
    const std::string doc = text(temp / "notes.md");
    ASSERT_TRUE(host::watch_doc_add(*registry, doc).ok());
    // Another spelling of the same file, which raises its use count to two instead of adding a
    // second watch.
    ASSERT_TRUE(host::watch_doc_add(*registry, text(temp.path()) + "/./notes.md").ok());

    // The count goes from two to one: the release answers true, and the next write must still be
    // reported.
    EXPECT_TRUE(host::watch_remove(*registry, doc));
    test::file_write(temp / "notes.md", "still watched");
    EXPECT_EQ(wait_reports().size(), 1u);
    settled(300ms);

    // The second release ends the watch, and a third one at the end of the test finds nothing and
    // answers false.
    EXPECT_TRUE(host::watch_remove(*registry, doc));
    forget_reports();
    test::file_write(temp / "notes.md", "no longer watched");
    EXPECT_TRUE(settled().empty());
    EXPECT_FALSE(host::watch_remove(*registry, doc));
}

TEST_F(WatchTable, ReleasingAFileOfAKeyedFolderAnswersFalseAndKeepsTheWatch) {
    const std::string folder = text(temp.path());
    ASSERT_TRUE(host::watch_add(*registry, folder, "customize").ok());
    // The file lies in a watched folder but was never added as a document. The release must
    // therefore answer false and must not use up the folder's own count.
    EXPECT_FALSE(host::watch_remove(*registry, text(temp / "notes.md")));
    test::file_write(temp / "notes.md", "x");
    auto reports = wait_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].event["watch"], "customize");
}

TEST_F(WatchTable, ChangeJustBeforeTheLastReleaseIsNotReported) {
    test::file_write(temp / "notes.md", "x");
    const std::string doc = text(temp / "notes.md");
    ASSERT_TRUE(host::watch_doc_add(*registry, doc).ok());
    const auto written = Clock::now();
    test::file_write(temp / "notes.md", "changed");
    // Long enough for the change to be seen and its report to wait; short of the 120 ms.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(host::watch_remove(*registry, doc));
    // If the release came too late, the report could rightly have gone out already. The limit of
    // 100 ms stays below the 120 ms delay to leave a margin.
    if (Clock::now() - written >= 100ms)
        GTEST_SKIP() << "the machine was too slow to release the file within the report delay";
    EXPECT_TRUE(settled().empty());
}

TEST_F(WatchTable, StopAllEndsEveryWatchAndDropsWaitingReports) {
    fs::create_directories(temp / "keyed");
    test::file_write(temp / "notes.md", "x");
    ASSERT_TRUE(host::watch_add(*registry, text(temp / "keyed"), "customize").ok());
    ASSERT_TRUE(host::watch_doc_add(*registry, text(temp / "notes.md")).ok());
    test::file_write(temp / "keyed" / "a.txt", "x");
    test::file_write(temp / "notes.md", "y");
    // Long enough for the changes to be noticed and shorter than the report delay, so reports are
    // normally still waiting when the stop comes.
    std::this_thread::sleep_for(20ms);
    host::watch_all_stop(*registry);
    // Written after the stop, so it tests the ended watch, while the earlier writes test the
    // dropped reports.
    test::file_write(temp / "keyed" / "b.txt", "x");
    EXPECT_TRUE(settled().empty());

    // The table itself keeps working for watches added afterwards.
    ASSERT_TRUE(host::watch_doc_add(*registry, text(temp / "notes.md")).ok());
    test::file_write(temp / "notes.md", "z");
    EXPECT_EQ(wait_reports().size(), 1u);
}

TEST_F(WatchTable, BurstOfWritesGivesFewReportsAndNoThreadPerChange) {
    test::file_write(temp / "notes.md", "x");
    const std::string doc = text(temp / "notes.md");
    ASSERT_TRUE(host::watch_doc_add(*registry, doc).ok());
    // The first report gets any thread that is started on demand running, so the count taken below
    // is a fair baseline.
    test::file_write(temp / "notes.md", "warm-up");
    ASSERT_EQ(wait_reports().size(), 1u);
    settled(300ms);
    forget_reports();
    const std::size_t threads_before = thread_count();

    std::size_t threads_most = threads_before;
    std::string content;
    const auto began = Clock::now();
    for (int i = 0; i < 200; ++i) {
        // The file grows by one byte each time, so the size in a report tells which write it saw;
        // 200 means the last.
        content += 'x';
        test::file_write(temp / "notes.md", content);
        threads_most = std::max(threads_most, thread_count());
    }
    const auto burst = Clock::now() - began;
    // Goes on sampling for at least 200 ms, longer than the report delay, so threads that deliver
    // the last report are counted as well.
    for (int i = 0; i < 20; ++i) {
        threads_most = std::max(threads_most, thread_count());
        std::this_thread::sleep_for(10ms);
    }
    auto reports = settled();
    // One report per 120 ms the burst lasted, at most; the last one sees the burst's end.
    ASSERT_GE(reports.size(), 1u);
    // A burst of 600 ms allows 600 / 120 = 5 reports plus 2 for its edges, so 7 at most for 200
    // writes.
    EXPECT_LE(reports.size(), 2 + static_cast<std::size_t>(burst / 120ms));
    EXPECT_EQ(reports.back().event["size"], 200);
    // One extra thread is tolerated for the whole burst; a thread per change would go well beyond
    // that.
    EXPECT_LE(threads_most, threads_before + 1);
}

TEST_F(WatchTable, APathThatKeepsChangingIsStillReportedEveryFewTenthsOfASecond) {
    test::file_write(temp / "log.md", "x");
    ASSERT_TRUE(host::watch_doc_add(*registry, text(temp / "log.md")).ok());
    std::string content;
    const auto began = Clock::now();
    while (Clock::now() - began < 2s) {
        content += 'x';
        test::file_write(temp / "log.md", content);
        // The pause is shorter than the report delay. If each change restarted the delay, no
        // report would come until the writing stopped.
        std::this_thread::sleep_for(50ms);
    }
    const auto reports = settled();
    // Two seconds hold about 16 delays of 120 ms, so 10 leaves room for a slow machine but not for
    // a single report at the end.
    EXPECT_GE(reports.size(), 10u);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i].at - reports[i - 1].at, test::ceiling(400ms)) << "report " << i;
    // The final report must show the last write, so a change that arrives while a report is
    // pending is not lost.
    EXPECT_EQ(reports.back().event["size"], content.size());
}

TEST_F(WatchTable, AFolderRemovedAndMadeAgainIsWatchedByTheNextAdd) {
    const fs::path packs = temp / "packs";
    fs::create_directories(packs);
    const std::string folder = text(packs);
    ASSERT_TRUE(host::watch_add(*registry, folder, "customize").ok());
    // An inotify watch belongs to the directory itself and not to its name, so it ends here even
    // though the same path comes back later.
    fs::remove_all(packs);
    wait_reports();
    settled(300ms);
    forget_reports();

    fs::create_directories(packs);
    // Folder and key are the same as before, so the table must notice that its old watch is dead
    // and attach a new one instead of only counting another use.
    ASSERT_TRUE(host::watch_add(*registry, folder, "customize").ok());
    settled(300ms);
    // Clears whatever making the folder again may have reported, so the report checked below can
    // only come from theme.json.
    forget_reports();
    test::file_write(packs / "theme.json", "{}");
    const auto reports = wait_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].event["path"], folder);
    EXPECT_EQ(reports[0].event["watch"], "customize");
}

TEST_F(WatchTable, CallbackMayCallBackIntoTheTable) {
    test::file_write(temp / "notes.md", "x");
    const std::string doc = text(temp / "notes.md");
    ASSERT_TRUE(host::watch_doc_add(*registry, doc).ok());
    // on_event is a fixture member that is destroyed after registry, so a shared pointer stored in
    // it would keep the table alive longer than intended.
    std::weak_ptr<host::WatchRegistry> weak = registry;
    // Atomic because the hook may set it on the delivering thread while the test reads it.
    std::atomic<bool> released{false};
    on_event = [weak, doc, &released](const core::Json&) {
        if (auto strong = weak.lock())
            released = host::watch_remove(*strong, doc);
    };
    test::file_write(temp / "notes.md", "y");
    ASSERT_EQ(wait_reports().size(), 1u);
    // The report is published before the hook is called, so the test allows the hook some time to
    // finish its release.
    settled(100ms);
    EXPECT_TRUE(released.load());
    // The hook already gave back the only use, so there is nothing left to release.
    EXPECT_FALSE(host::watch_remove(*registry, doc));
}

TEST_F(WatchTable, DroppingTheTableWhileChangesFlowEndsEverything) {
    fs::create_directories(temp / "keyed");
    test::file_write(temp / "notes.md", "x");
    ASSERT_TRUE(host::watch_add(*registry, text(temp / "keyed"), "customize").ok());
    ASSERT_TRUE(host::watch_doc_add(*registry, text(temp / "notes.md")).ok());
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; writing.load(); ++i) {
            test::file_write(temp / "notes.md", std::to_string(i));
            // The remainder keeps the folder to 20 file names however long the loop runs, while
            // changes go on without a pause.
            test::file_write(temp / "keyed" / ("f" + std::to_string(i % 20)), "x");
        }
    });
    std::this_thread::sleep_for(200ms);
    std::weak_ptr<host::WatchRegistry> weak = registry;
    // Gives up the fixture's own reference while the writer is still busy, so the table is torn
    // down with changes and reports under way.
    registry.reset();
    // Only a report being delivered holds the table for a moment; the watchers' threads never do.
    const auto limit = Clock::now() + test::ceiling(2s);
    while (!weak.expired() && Clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired());
    // Counted only after the table has expired. The writer goes on for another 300 ms, so any
    // report from a surviving watch would raise the number.
    const std::size_t reports_before = settled(0ms).size();
    std::this_thread::sleep_for(300ms);
    writing = false;
    // The writer refers to local variables and to temp, so it must end before the test returns.
    writer.join();
    EXPECT_EQ(settled(0ms).size(), reports_before);
}

}  // namespace watcher_test
}  // namespace
