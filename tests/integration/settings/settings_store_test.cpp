// The settings store on real files: load, accessors, debounced saves, failures and overlaps.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings/settings.hpp"
#include "host/log/log.hpp"
#include "host/settings/settings_store.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;
using host::SettingsStore;
using test::EnvOverride;
using test::RingMark;
using test::TempFolder;

namespace {

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

int writer_threads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (test::file_text(task.path() / "comm").value_or("") == "settings-writer\n")
            ++count;
    }
    return count;
}

template <typename Predicate>
bool wait_until(Predicate ready, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { host::log_init("info", "1"); }

    TempFolder temp;
    // An empty profile: no candidate folder exists, so the default root is "".
    EnvOverride profile{"USERPROFILE", (temp / "profile").c_str()};
    std::filesystem::path settings_path = temp / "app" / "corvanta-settings.json";
};

TEST_F(SettingsStoreTest, NoFileGivesTheDefaultsAndWritesNothing) {
    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump());
    EXPECT_EQ(store->default_root(), "");
    EXPECT_EQ(store->root(), "");
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(std::filesystem::exists(temp / "app"));
}

TEST_F(SettingsStoreTest, DefaultRootIsTheFirstCandidateFolderFollowingLinks) {
    const auto home = temp / "profile";
    std::filesystem::create_directories(home / "Documents");  // no GitHub inside
    std::filesystem::create_directories(home / "src");
    std::filesystem::create_directories(temp / "elsewhere");
    test::file_write(temp / "a-file", "x");
    std::filesystem::create_symlink(temp / "a-file", home / "Projects");
    std::filesystem::create_symlink(temp / "missing", home / "projects");
    std::filesystem::create_directory_symlink(temp / "elsewhere", home / "Code");

    EXPECT_EQ(host::default_root_find(home.string()), home.string() + "/Code");
    EXPECT_EQ(host::default_root_find(home.string() + "/"), home.string() + "//Code");
    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->default_root(), home.string() + "/Code");
    EXPECT_EQ(store->snapshot()["root"], home.string() + "/Code");

    std::filesystem::remove(home / "Code");
    EXPECT_EQ(host::default_root_find(home.string()), home.string() + "/src");
    EXPECT_EQ(host::default_root_find((temp / "nobody").string()), "");
}

TEST_F(SettingsStoreTest, FileThatIsNotAnObjectIsCopiedAsideBeforeAnySave) {
    const std::string contents[] = {"[1,2]", "\"text\"", "{\"a\": 1} trailing",
                                    "{\"a\": \"\xff\"}", "  \n", "{\"cut\": "};
    int round = 0;
    for (const std::string& bytes : contents) {
        const auto folder = temp / ("case" + std::to_string(++round));
        const auto path = folder / "corvanta-settings.json";
        test::file_write(path, bytes);
        RingMark mark;

        auto store = SettingsStore::load(path);
        EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump()) << bytes;
        EXPECT_EQ(test::file_text(path), bytes);

        const auto names = test::folder_names(folder);
        ASSERT_EQ(names.size(), 2u) << bytes;
        EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(corvanta-settings\.json\.unreadable-\d{10})")))
            << names[1];
        const auto copy = folder / names[1];
        EXPECT_EQ(test::file_text(copy), bytes);
        EXPECT_EQ(test::file_mode(copy), 0600u);
        EXPECT_EQ(mark.lines_with({"WARN  corvanta_host::settings", copy.string()}).size(), 1u);

        store->save();
        EXPECT_EQ(test::file_text(path), core::settings_file_text(store->snapshot()));
        EXPECT_EQ(test::file_text(copy), bytes);
    }
}

TEST_F(SettingsStoreTest, EmptyFileGivesTheDefaultsWithoutACopy) {
    test::file_write(settings_path, "");
    RingMark mark;
    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump());
    EXPECT_EQ(test::folder_names(temp / "app"), std::vector<std::string>{"corvanta-settings.json"});
    EXPECT_TRUE(mark.lines_with({"corvanta_host::settings"}).empty());
}

TEST_F(SettingsStoreTest, CopyThatCannotBeMadeIsLoggedAsAnError) {
    test::file_write(settings_path, "not json");
    // Occupy every name the copy could get in the next seconds with a folder that holds a file.
    const auto now = std::chrono::floor<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (auto second = now - 1; second <= now + 10; ++second)
        test::file_write(temp / "app" / ("corvanta-settings.json.unreadable-" +
                                         std::to_string(second)) / "x",
                         "occupied");
    RingMark mark;
    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump());
    EXPECT_EQ(mark.lines_with({"WARN  corvanta_host::settings", settings_path.string()}).size(), 1u);
    EXPECT_EQ(mark.lines_with({"ERROR corvanta_host::settings", "could not copy"}).size(), 1u);
    EXPECT_EQ(test::file_text(settings_path), "not json");
}

TEST_F(SettingsStoreTest, FileKeysKeepTheirOrderAndWindowIsRebuiltWithoutWriting) {
    const std::string text =
        R"({"zoom": 2, "window": {"x": 5, "maximized": true}, "tileHeight": 340})";
    test::file_write(settings_path, text);
    auto store = SettingsStore::load(settings_path);
    const Json settings = store->snapshot();
    const auto keys = keys_of(settings);
    ASSERT_EQ(keys.size(), 30u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
              (std::vector<std::string>{"zoom", "window", "tileHeight", "root"}));
    EXPECT_EQ(settings["window"].dump(), R"({"width":1400,"height":900,"x":5,"maximized":true})");
    EXPECT_TRUE(settings["zoom"].is_number_integer());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(test::file_text(settings_path), text);
}

TEST_F(SettingsStoreTest, AccessorsReplaceInPlaceAppendAndNeverMerge) {
    auto store = SettingsStore::load(settings_path);
    const auto before = keys_of(store->snapshot());

    store->put_key("columns", 3);
    store->put_key("tileHeight", 340);
    const auto after = keys_of(store->snapshot());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.end() - 1), before);
    EXPECT_EQ(after.back(), "tileHeight");
    EXPECT_EQ(store->get_key("columns"), Json(3));
    EXPECT_EQ(store->get_key("absent"), std::nullopt);

    const Json patched = store->patch(Json{{"pinned", nullptr}, {"window", {{"x", 1}}}});
    EXPECT_EQ(patched.dump(), store->snapshot().dump());
    EXPECT_TRUE(patched["pinned"].is_null());
    EXPECT_EQ(patched["window"].dump(), R"({"x":1})");

    store->put_key("root", nullptr);
    EXPECT_EQ(store->root(), store->default_root());
    store->put_key("root", "");
    EXPECT_EQ(store->root(), "");
    store->put_key("root", "/srv/projects");
    EXPECT_EQ(store->root(), "/srv/projects");

    store->save();
    store.reset();
    auto reloaded = SettingsStore::load(settings_path);
    EXPECT_TRUE(reloaded->snapshot()["pinned"].is_null());
    EXPECT_EQ(reloaded->snapshot()["window"].dump(), R"({"width":1400,"height":900,"x":1})");
    EXPECT_EQ(reloaded->snapshot()["tileHeight"], 340);
}

TEST_F(SettingsStoreTest, SaveWritesTheFileTextPrivately) {
    settings_path = temp / "deep" / "app" / "corvanta-settings.json";
    auto store = SettingsStore::load(settings_path);
    store->put_key("name", "Zo\u00eb");
    store->save();
    EXPECT_EQ(test::file_text(settings_path), core::settings_file_text(store->snapshot()));
    EXPECT_EQ(test::file_mode(settings_path), 0600u);
    EXPECT_EQ(test::file_mode(temp / "deep"), 0700u);
    EXPECT_EQ(test::file_mode(temp / "deep" / "app"), 0700u);
    EXPECT_EQ(test::folder_names(temp / "deep" / "app"),
              std::vector<std::string>{"corvanta-settings.json"});
}

TEST_F(SettingsStoreTest, BurstOfChangesIsSavedOnceAfterTheQuietPeriod) {
    auto store = SettingsStore::load(settings_path);
    // Each save renames a new file into place: a new inode and a new change time.
    std::set<std::pair<ino_t, long>> versions;
    const auto look = [&] {
        struct stat info {};
        if (::stat(settings_path.c_str(), &info) == 0)
            versions.insert({info.st_ino, info.st_ctim.tv_sec * 1000000000L + info.st_ctim.tv_nsec});
    };

    auto last_put = std::chrono::steady_clock::now();
    auto longest_gap = 0ms;
    for (int tick = 0; tick < 10; ++tick) {
        const auto now = std::chrono::steady_clock::now();
        if (tick > 0)
            longest_gap = std::max(longest_gap,
                                   std::chrono::duration_cast<std::chrono::milliseconds>(now - last_put));
        store->put_key("tick", tick);
        last_put = std::chrono::steady_clock::now();
        if (tick == 9)
            break;
        const auto next = last_put + 100ms;
        while (std::chrono::steady_clock::now() < next) {
            look();
            std::this_thread::sleep_for(5ms);
        }
    }
    // On a loaded machine a gap can exceed the quiet period; then an early save is right.
    const bool burst_held = longest_gap < 200ms;
    if (burst_held) {
        EXPECT_TRUE(versions.empty()) << "saved during the burst";
    }

    std::chrono::steady_clock::time_point saved_at;
    ASSERT_TRUE(wait_until([&] {
        look();
        const auto text = test::file_text(settings_path);
        if (!text || text->find("\"tick\": 9") == std::string::npos)
            return false;
        saved_at = std::chrono::steady_clock::now();
        return true;
    }));
    EXPECT_GE(saved_at - last_put, 240ms);
    EXPECT_LT(saved_at - last_put, 3000ms);

    std::this_thread::sleep_for(600ms);
    look();
    if (burst_held) {
        EXPECT_EQ(versions.size(), 1u);
    }
}

TEST_F(SettingsStoreTest, SaveFailuresAreLoggedEachTimeAndTheOldFileStays) {
    // The settings path is a folder with a file in it, so the rename fails.
    test::file_write(settings_path / "keep", "old");
    auto store = SettingsStore::load(settings_path);
    RingMark mark;
    store->put_key("columns", 4);
    store->save();
    store->save();
    EXPECT_EQ(mark.lines_with({"ERROR corvanta_host::settings failed to save settings: "}).size(), 2u);
    EXPECT_EQ(test::file_text(settings_path / "keep"), "old");
    EXPECT_EQ(test::folder_names(temp / "app"), std::vector<std::string>{"corvanta-settings.json"});

    // A parent that is a file: the folder cannot be created.
    test::file_write(temp / "blocker", "file");
    auto blocked = SettingsStore::load(temp / "blocker" / "corvanta-settings.json");
    blocked->save();
    EXPECT_EQ(mark.lines_with({"ERROR corvanta_host::settings failed to create " +
                               (temp / "blocker").string() + ": Not a directory"})
                  .size(),
              1u);

    // The store goes on working once the way is clear.
    std::filesystem::remove_all(settings_path);
    store->save();
    EXPECT_NE(test::file_text(settings_path).value_or("").find("\"columns\": 4"), std::string::npos);
}

TEST_F(SettingsStoreTest, OverlappingSavesNeverPutAnOlderSnapshotOnDisk) {
    auto store = SettingsStore::load(settings_path);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop)
            store->save();
    });
    const std::shared_ptr<void> join_other(nullptr, [&](void*) {
        stop = true;
        other.join();
    });
    for (int n = 1; n <= 60; ++n) {
        store->put_key("n", n);
        store->save();
        const auto on_disk = core::settings_parse(test::file_text(settings_path).value_or(""));
        ASSERT_TRUE(on_disk.has_value());
        ASSERT_GE((*on_disk)["n"].get<int>(), n);
    }
}

TEST_F(SettingsStoreTest, DroppingTheStoreWritesChangesStillWaitingAndEndsTheWriter) {
    const int writers_before = writer_threads();
    auto store = SettingsStore::load(settings_path);
    EXPECT_TRUE(wait_until([&] { return writer_threads() > writers_before; }));
    store->put_key("late", true);
    store.reset();
    EXPECT_NE(test::file_text(settings_path).value_or("").find("\"late\": true"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return writer_threads() <= writers_before; }));

    // Nothing changed: nothing written.
    std::filesystem::remove(settings_path);
    SettingsStore::load(settings_path).reset();
    EXPECT_FALSE(std::filesystem::exists(settings_path));
}

}  // namespace
