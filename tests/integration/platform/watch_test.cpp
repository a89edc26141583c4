// Folder watches on real inotify: new sub-folders are followed, links and moved-out folders are
// not, and a watcher can be dropped while it reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/files/watch.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
namespace watch_test {

// Collects every reported path.
class PathLog {
public:
    // The lambda holds a plain pointer to this log, so the log must outlive the watcher. The tests
    // declare it first, which makes it the last of the two to be destroyed.
    platform::WatchHandler handler() {
        return [this](const platform::WatchReport& report) {
            // Reports arrive while the test thread is waiting or checking, so `m_paths` is read
            // and written under `m_lock`.
            std::lock_guard guard(m_lock);
            for (const auto& path : report.paths)
                m_paths.push_back(path);
            m_changed.notify_all();
        };
    }
    bool wait_for(const fs::path& path, std::chrono::milliseconds limit = test::ceiling(5s)) {
        // The condition is tested before waiting, so a path reported before the call counts at
        // once. Paths are never removed from the log, and false means the limit ran out.
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] { return contains(path); });
    }
    bool seen(const fs::path& path) {
        std::lock_guard guard(m_lock);
        return contains(path);
    }
    // The added "/" keeps a sibling such as "link2" from counting as inside "link", and leaves out
    // a report of the folder itself.
    bool seen_under(const fs::path& folder) {
        std::lock_guard guard(m_lock);
        for (const auto& path : m_paths)
            if (path.string().starts_with(folder.string() + "/"))
                return true;
        return false;
    }

private:
    // Callers must already hold `m_lock`. Taking it here would deadlock, because std::mutex cannot
    // be locked twice by one thread.
    bool contains(const fs::path& path) const { return std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end(); }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<fs::path> m_paths;
};

TEST(Watcher, StartFailsWithTheSystemReason) {
    test::TempFolder temp;
    test::file_write(temp / "plain.txt", "x");
    struct Case {
        fs::path folder;
        const char* reason;
    };
    const Case cases[] = {
        {temp / "missing", "No such file or directory"},
        {temp / "plain.txt", "Not a directory"},
    };
    for (const Case& c : cases) {
        // Both scopes must fail in the same way, so a bad folder is refused at the start whether
        // or not sub-folders are asked for.
        for (auto scope : {platform::WatchScope::Subtree, platform::WatchScope::FolderOnly}) {
            auto started = platform::Watcher::start(c.folder, scope, [](const platform::WatchReport&) {});
            ASSERT_FALSE(started.ok()) << c.folder;
            // Looks for the reason inside the message, which leaves the rest of its wording free.
            EXPECT_NE(started.error().find(c.reason), std::string::npos) << started.error();
        }
    }
}

TEST(Watcher, SubtreeFollowsNewFoldersAndFindsFilesMadeBeforeTheirWatch) {
    test::TempFolder temp;
    // Made before the start, so the watcher has to find both levels itself when it sets up its
    // watches.
    fs::create_directories(temp / "old" / "deep");
    PathLog log;
    auto watcher = platform::Watcher::start(temp.path(), platform::WatchScope::Subtree, log.handler());
    ASSERT_TRUE(watcher.ok()) << watcher.error();

    test::file_write(temp / "old" / "deep" / "a.txt", "a");
    EXPECT_TRUE(log.wait_for(temp / "old" / "deep" / "a.txt"));

    // Made in one go: the file usually exists before the new folders' watches do.
    test::file_write(temp / "new" / "one" / "two" / "b.txt", "b");
    EXPECT_TRUE(log.wait_for(temp / "new" / "one" / "two" / "b.txt"));

    // The earlier file may have been found by looking through the new folder. This one comes after
    // that, so it proves that the folder is now being watched.
    test::file_write(temp / "new" / "one" / "two" / "c.txt", "c");
    EXPECT_TRUE(log.wait_for(temp / "new" / "one" / "two" / "c.txt"));
}

// inotify reports one watch's events in order, so a later change that arrives proves an earlier
// one was not going to.
TEST(Watcher, LinkedAndMovedOutFoldersAreNotFollowed) {
    test::TempFolder temp;
    const fs::path watched = temp / "watched";
    const fs::path outside = temp / "outside";
    fs::create_directories(watched / "leaving");
    fs::create_directories(outside / "target");
    // "link" leads out of the tree and "loop" leads back to its root. A watcher that followed the
    // second would go down into itself again and again.
    fs::create_directory_symlink(outside / "target", watched / "link");
    fs::create_directory_symlink(watched, watched / "loop");
    PathLog log;
    auto watcher = platform::Watcher::start(watched, platform::WatchScope::Subtree, log.handler());
    ASSERT_TRUE(watcher.ok()) << watcher.error();

    // An inotify watch belongs to the folder itself and not to its path. Unless the watch is
    // removed on the move, after-move.txt would still be reported, under the old name "leaving".
    fs::rename(watched / "leaving", outside / "left");
    test::file_write(outside / "target" / "through-link.txt", "x");
    test::file_write(outside / "left" / "after-move.txt", "x");
    // Written last, so once it has been reported the checks for absent paths below need no fixed
    // delay.
    test::file_write(watched / "marker.txt", "x");
    ASSERT_TRUE(log.wait_for(watched / "marker.txt"));
    // The departure itself is reported, as a change in the watched parent.
    EXPECT_TRUE(log.seen(watched / "leaving"));
    EXPECT_FALSE(log.seen_under(watched / "link"));
    EXPECT_FALSE(log.seen_under(watched / "leaving"));

    // A folder moved in is followed like a new one.
    fs::create_directories(outside / "arriving" / "inner");
    // "inner" exists before the move and so causes no creation event of its own. It has to be
    // found by looking through the folder that arrived.
    fs::rename(outside / "arriving", watched / "arrived");
    test::file_write(watched / "arrived" / "inner" / "d.txt", "d");
    EXPECT_TRUE(log.wait_for(watched / "arrived" / "inner" / "d.txt"));
}

TEST(Watcher, FolderOnlyLeavesSubFoldersOut) {
    test::TempFolder temp;
    fs::create_directories(temp / "sub");
    PathLog log;
    auto watcher = platform::Watcher::start(temp.path(), platform::WatchScope::FolderOnly, log.handler());
    ASSERT_TRUE(watcher.ok()) << watcher.error();

    // Written before top.txt, so that waiting for the second file also gives a wrong report of the
    // first one time to show.
    test::file_write(temp / "sub" / "inner.txt", "x");
    test::file_write(temp / "top.txt", "x");
    ASSERT_TRUE(log.wait_for(temp / "top.txt"));
    EXPECT_FALSE(log.seen_under(temp / "sub"));
}

TEST(Watcher, DropWhileReportingNeverCallsTheHandlerAfterward) {
    test::TempFolder temp;
    std::atomic<bool> dropped{false};
    std::atomic<bool> late_call{false};
    std::atomic<int> calls{0};
    auto watcher = platform::Watcher::start(temp.path(), platform::WatchScope::Subtree,
                                            [&](const platform::WatchReport&) {
                                                // `dropped` is set after the drop has returned, so a
                                                // call that finds it true began too late.
                                                if (dropped.load())
                                                    late_call = true;
                                                ++calls;
                                                // A slow handler makes it likely that the drop below
                                                // lands while a call is still running.
                                                std::this_thread::sleep_for(1ms);
                                            });
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // The names repeat from f0 to f49, so the folder stays small however long the loop runs.
        for (int i = 0; writing.load(); ++i)
            test::file_write(temp / ("f" + std::to_string(i % 50)), "x");
    });
    // Waits for three calls, so the watcher is dropped in the middle of a stream of reports and
    // not before the first.
    while (calls.load() < 3)
        std::this_thread::sleep_for(1ms);
    watcher.value().reset();
    dropped = true;
    // The writer is still busy during this pause, so there are events that a handler left behind
    // would be called for.
    std::this_thread::sleep_for(50ms);
    // Has to come before the join, as the writer loops until it sees this.
    writing = false;
    writer.join();
    EXPECT_FALSE(late_call.load());
}

TEST(Watcher, HandlerMayDropItsOwnWatcher) {
    test::TempFolder temp;
    std::mutex lock;
    std::condition_variable done;
    std::unique_ptr<platform::Watcher> held;
    bool dropped = false;
    auto watcher = platform::Watcher::start(temp.path(), platform::WatchScope::FolderOnly,
                                            [&](const platform::WatchReport&) {
                                                // Taking the watcher out of `held` and destroying it
                                                // here runs its destructor inside its own handler. A
                                                // destructor that waited for this call to finish
                                                // would hang. If a second report comes, `held` is
                                                // empty and the reset does nothing.
                                                std::unique_ptr<platform::Watcher> mine;
                                                std::lock_guard guard(lock);
                                                mine = std::move(held);
                                                mine.reset();
                                                dropped = true;
                                                done.notify_all();
                                            });
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    {
        // The handler reads `held` under the same lock. The folder is not changed until after this
        // block, so the first report finds the watcher in place.
        std::lock_guard guard(lock);
        held = std::move(watcher.value());
    }
    test::file_write(temp / "a.txt", "x");
    std::unique_lock guard(lock);
    // The wait releases the lock, which the handler needs before it can set `dropped`.
    EXPECT_TRUE(done.wait_for(guard, test::ceiling(5s), [&] { return dropped; }));
}

}  // namespace watch_test
}  // namespace
