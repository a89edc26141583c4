// An unlinked plugin folder's watch ends: its changes are no longer reported, while another linked
// folder's still are.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "host/projects/watcher.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
namespace link_watch_test {

// Watches two folders under one key, removes one watch, then writes into both and checks that only
// the other folder is reported. The callback runs outside the test's own flow, so it appends under
// a mutex and signals a condition variable the test waits on. Events carry the watched folder's
// path, not the changed file's.
TEST(LinkWatch, AnEndedWatchReportsNothingMore) {
    test::TempFolder temp;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> reported;
    auto registry = host::WatchRegistry::create([&](const core::Json& event) {
        {
            std::lock_guard guard(lock);
            reported.push_back(event.at("path").get<std::string>());
        }
        changed.notify_all();
    });
    const std::string unlinked = (temp / "unlinked").string();
    const std::string linked = (temp / "linked").string();
    fs::create_directories(unlinked);
    fs::create_directories(linked);
    ASSERT_TRUE(host::watch_add(*registry, unlinked, "plugin-link").ok());
    ASSERT_TRUE(host::watch_add(*registry, linked, "plugin-link").ok());

    EXPECT_FALSE(host::watch_key_remove(*registry, unlinked, "customize")) << "another key's watch stays";
    // The trailing slash still names the same folder, and the second removal finds nothing left.
    EXPECT_TRUE(host::watch_key_remove(*registry, unlinked + "/", "plugin-link"));
    EXPECT_FALSE(host::watch_key_remove(*registry, unlinked, "plugin-link"));

    // The unlinked folder changes first: a live watch would report it first.
    test::file_write(temp / "unlinked" / "init.luau", "return 1\n");
    test::file_write(temp / "linked" / "init.luau", "return 1\n");
    {
        // Held through the comparison too, since the callback may still be appending.
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, test::ceiling(5s), [&] { return !reported.empty(); }));
        EXPECT_EQ(reported, std::vector<std::string>{linked});
    }
    // The callback refers to this test's locals, so the watches end while those exist.
    host::watch_all_stop(*registry);
}

}  // namespace link_watch_test
}  // namespace
