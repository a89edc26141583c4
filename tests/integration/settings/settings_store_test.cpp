// The settings store on real files: load, accessors, debounced saves, failures and overlaps.
#include <linux/capability.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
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
namespace settings_store_test {

// Returns the keys in the order the object iterates them, which lets the tests check where a key
// stands and not just that it exists.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Linux lists each thread of the process as a folder whose comm file holds its name and a newline.
// The name is exactly 15 characters, the longest Linux keeps. A thread that ends during the walk
// has no readable name and is not counted.
int writer_threads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (test::file_text(task.path() / "comm").value_or("") == "settings-writer\n")
            ++count;
    }
    return count;
}

template <typename Predicate>
bool wait_until(Predicate ready, std::chrono::milliseconds limit = test::ceiling(5000ms)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that comes true during the last sleep still
    // counts.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // The level has to let INFO lines through, because one test looks for one.
    void SetUp() override { host::log_init("info", "1"); }

    TempFolder temp;
    // An empty profile: no candidate folder exists, so the default root is "".
    EnvOverride profile{"USERPROFILE", (temp / "profile").c_str()};
    // Its folder does not exist yet, so a first save has to create it. Some tests point this at
    // another place before loading.
    std::filesystem::path settings_path = temp / "app" / "corvanta-settings.json";
};

TEST_F(SettingsStoreTest, NoFileGivesTheDefaultsAndWritesNothing) {
    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump());
    EXPECT_EQ(store->default_root(), "");
    EXPECT_EQ(store->root(), "");
    // Longer than the quiet period before a background save, so a write that load had wrongly
    // scheduled would have happened by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(std::filesystem::exists(temp / "app"));
}

TEST_F(SettingsStoreTest, DefaultRootIsTheFirstCandidateFolderFollowingLinks) {
    const auto home = temp / "profile";
    std::filesystem::create_directories(home / "Documents");  // no GitHub inside
    std::filesystem::create_directories(home / "src");
    std::filesystem::create_directories(temp / "elsewhere");
    test::file_write(temp / "a-file", "x");
    // These two are candidates by name only. One link leads to a file and the other to nothing, so
    // following them finds no folder and the search goes on to Code.
    std::filesystem::create_symlink(temp / "a-file", home / "Projects");
    std::filesystem::create_symlink(temp / "missing", home / "projects");
    std::filesystem::create_directory_symlink(temp / "elsewhere", home / "Code");

    EXPECT_EQ(host::default_root_find(home.string()), home.string() + "/Code");
    // The given home is used as it stands, so its trailing slash shows up as a double one.
    EXPECT_EQ(host::default_root_find(home.string() + "/"), home.string() + "//Code");
    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->default_root(), home.string() + "/Code");
    EXPECT_EQ(store->snapshot()["root"], home.string() + "/Code");

    // This removes the link and not the folder behind it. src was there all along, which shows
    // that Code ranks before it.
    std::filesystem::remove(home / "Code");
    EXPECT_EQ(host::default_root_find(home.string()), home.string() + "/src");
    EXPECT_EQ(host::default_root_find((temp / "nobody").string()), "");
}

TEST_F(SettingsStoreTest, FileThatIsNotAnObjectIsCopiedAsideBeforeAnySave) {
    // The first two are valid JSON but not objects. The others do not parse: text after the
    // object, a byte that is not UTF-8, blanks only, and an object cut short.
    const std::string contents[] = {"[1,2]", "\"text\"", "{\"a\": 1} trailing",
                                    "{\"a\": \"\xff\"}", "  \n", "{\"cut\": "};
    int round = 0;
    for (const std::string& bytes : contents) {
        const auto folder = temp / ("case" + std::to_string(++round));
        const auto path = folder / "corvanta-settings.json";
        test::file_write(path, bytes);
        // Taken before the load, because the lines checked below are logged during it.
        RingMark mark;

        auto store = SettingsStore::load(path);
        EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump()) << bytes;
        // Loading makes the copy but leaves the original untouched. Only a save replaces it.
        EXPECT_EQ(test::file_text(path), bytes);

        const auto names = test::folder_names(folder);
        // Must stop here on a mismatch, since names[1] is used next. The settings file's name is a
        // prefix of the copy's name, so it sorts first and the copy second.
        ASSERT_EQ(names.size(), 2u) << bytes;
        EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(corvanta-settings\.json\.unreadable-\d{10})")))
            << names[1];
        const auto copy = folder / names[1];
        EXPECT_EQ(test::file_text(copy), bytes);
        EXPECT_EQ(test::file_mode(copy), 0600u);
        EXPECT_EQ(mark.lines_with({"WARN  corvanta_host::settings", copy.string()}).size(), 1u);

        // An explicit save writes even though no setting was changed, and the copy has to survive
        // it.
        store->save();
        EXPECT_EQ(test::file_text(path), core::settings_file_text(store->snapshot()));
        EXPECT_EQ(test::file_text(copy), bytes);
    }
}

TEST_F(SettingsStoreTest, EmptyFileGivesTheDefaultsWithoutACopy) {
    // Zero bytes hold nothing worth keeping, so there is no copy and no log line. A file of
    // blanks, in the test above, does get copied.
    test::file_write(settings_path, "");
    RingMark mark;
    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump());
    EXPECT_EQ(test::folder_names(temp / "app"), std::vector<std::string>{"corvanta-settings.json"});
    EXPECT_TRUE(mark.lines_with({"corvanta_host::settings"}).empty());
}

TEST_F(SettingsStoreTest, TwoBadFilesInARowKeepTwoCopies) {
    const std::string first = "[1]";
    const std::string second = "{\"cut\": ";
    test::file_write(settings_path, first);
    // The store is a temporary that is gone at the end of this statement, so its writer cannot
    // touch the bad file written next.
    SettingsStore::load(settings_path)->save();
    test::file_write(settings_path, second);
    // This load follows the first almost at once, so its copy needs a name that does not collide
    // with the earlier one.
    SettingsStore::load(settings_path)->save();

    std::vector<std::string> copies;
    for (const std::string& name : test::folder_names(temp / "app")) {
        if (name != "corvanta-settings.json")
            copies.push_back(test::file_text(temp / "app" / name).value_or("?"));
    }
    // Sorted by content, so the test does not depend on how the copies are named. "[" comes before
    // "{" in ASCII, which puts first ahead of second.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{first, second}));
}

TEST_F(SettingsStoreTest, FileThatCannotBeCopiedAsideIsNeverSavedOver) {
    test::file_write(settings_path, "not json at all");
    RingMark mark;
    std::shared_ptr<SettingsStore> store;
    {
        // A file-size limit smaller than the file: the copy's write fails, as on a full disk.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        rlimit small = old_limit;
        // The file holds 15 bytes, so a copy breaks off after 4. With SIGXFSZ ignored the write
        // returns an error, where the default action would end the process. Only the soft limit is
        // lowered, so it can be raised again without privileges.
        small.rlim_cur = 4;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit holds for the whole process, so it covers just this call and is put back
        // before anything else is written.
        store = SettingsStore::load(settings_path);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
    }
    EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump());
    EXPECT_EQ(mark.lines_with({"WARN  corvanta_host::settings", settings_path.string()}).size(), 1u);
    EXPECT_EQ(mark.lines_with({"ERROR corvanta_host::settings", "could not copy", "without saving over it"}).size(), 1u);
    EXPECT_NE(store->save_refusal().find("could not be copied aside"), std::string::npos) << store->save_refusal();

    // Changes are still accepted in memory. It is the write to disk that is refused.
    store->put_key("columns", 4);
    EXPECT_EQ(store->save(), SettingsStore::SaveOutcome::Refused);
    // Dropping a store normally writes the changes still waiting, so this path has to honour the
    // refusal too.
    store.reset();
    EXPECT_EQ(test::file_text(settings_path), "not json at all");
    // The copy that broke off must have been removed as well.
    EXPECT_EQ(test::folder_names(temp / "app"), std::vector<std::string>{"corvanta-settings.json"});
}

// Root reads a mode-000 file anyway; without these two capabilities the calling thread cannot.
class PermissionsObeyed {
public:
    PermissionsObeyed() {
        ::syscall(SYS_capget, &m_header, m_saved);
        // Version 3 of this interface passes two 32-bit words for each set. Both capabilities have
        // numbers below 32, so only the first word changes.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Only the effective set is reduced. The permitted set keeps both bits, which is what
        // allows the destructor to raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, reduced);
    }
    ~PermissionsObeyed() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    // Process number 0 means the calling thread, so the object has to be destroyed on the thread
    // that made it. A thread started in between inherits the reduced set.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

TEST_F(SettingsStoreTest, FileThatCannotBeReadIsNeverSavedOver) {
    // make puts the obstacle at the settings path, and reason is the text expected in both the log
    // line and the refusal.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"mode 000",
         [](const auto& path) {
             test::file_write(path, R"({"zoom": 2})");
             ::chmod(path.c_str(), 0);
         },
         "Permission denied"},
        {"a folder", [](const auto& path) { test::file_write(path / "inside", "kept"); }, "Is a directory"},
        {"a link loop",
         [](const auto& path) {
             std::filesystem::create_directories(path.parent_path());
             // The path leads to loop-b and loop-b leads back to the path, so following either of
             // them has no end.
             std::filesystem::create_symlink("loop-b", path);
             std::filesystem::create_symlink(path.filename(), path.parent_path() / "loop-b");
         },
         "Too many levels of symbolic links"},
        // Opened without blocking, or start-up would wait for a writer forever.
        {"a pipe",
         [](const auto& path) {
             std::filesystem::create_directories(path.parent_path());
             ::mkfifo(path.c_str(), 0600);
         },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = temp / c.name;
        const auto path = folder / "corvanta-settings.json";
        c.make(path);
        // Recorded before the load, so that a stray copy or temporary file shows up as a
        // difference at the end.
        const auto listing_before = test::folder_names(folder);
        struct stat before {};
        // lstat looks at the link itself. Following the loop would fail here.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        RingMark mark;

        std::shared_ptr<SettingsStore> store;
        {
            // Covers the load alone. The save below runs with the capabilities restored, so its
            // refusal comes from what the store remembers of the load and not from a permission
            // error at that moment.
            PermissionsObeyed obeyed;
            store = SettingsStore::load(path);
        }
        EXPECT_EQ(store->snapshot().dump(), core::settings_defaults("").dump());
        EXPECT_EQ(mark.lines_with({"ERROR corvanta_host::settings", path.string(), "could not be read", c.reason})
                      .size(),
                  1u);
        EXPECT_NE(store->save_refusal().find(c.reason), std::string::npos) << store->save_refusal();

        store->put_key("columns", 4);
        EXPECT_EQ(store->save(), SettingsStore::SaveOutcome::Refused);
        store.reset();
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // A save renames a new file into place, which would show as another inode even if the
        // contents were the same.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(test::folder_names(folder), listing_before);
        // Only the cases with contents are read back. Opening the pipe here could wait for a
        // writer, and the loop leads to nothing readable.
        if (S_ISREG(before.st_mode))
            EXPECT_EQ(test::file_text(path), R"({"zoom": 2})");
        if (S_ISDIR(before.st_mode))
            EXPECT_EQ(test::file_text(path / "inside"), "kept");
    }
}

TEST_F(SettingsStoreTest, LinkedFileIsWrittenThroughAndTheLinkStays) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // (link, what it holds), first is the settings path
        bool target_exists;
    };
    // A leading @ stands for the case's own root folder, whose absolute path is known only at run
    // time. In the chain, the settings link leads to a second link beside the target.
    const Case cases[] = {
        {"absolute", {{"app/corvanta-settings.json", "@dotfiles/corvanta.json"}}, true},
        {"relative", {{"app/corvanta-settings.json", "../dotfiles/corvanta.json"}}, true},
        {"chain", {{"app/corvanta-settings.json", "../dotfiles/current"}, {"dotfiles/current", "corvanta.json"}}, true},
        {"to a file not made yet", {{"app/corvanta-settings.json", "../dotfiles/corvanta.json"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = temp / c.name;
        const auto target = root / "dotfiles" / "corvanta.json";
        std::filesystem::create_directories(root / "app");
        std::filesystem::create_directories(root / "dotfiles");
        if (c.target_exists) {
            test::file_write(target, R"({"zoom": 2})");
            ::chmod(target.c_str(), 0640);
        }
        for (const auto& [link, holds] : c.links) {
            const std::string text = holds[0] == '@' ? (root / holds.substr(1)).string() : holds;
            std::filesystem::create_symlink(text, root / link);
        }
        const auto path = root / c.links[0].first;
        const auto link_text = std::filesystem::read_symlink(path);

        auto store = SettingsStore::load(path);
        // A missing target is treated like a missing file: the default zoom is used and saving
        // stays allowed.
        EXPECT_EQ(store->snapshot()["zoom"], c.target_exists ? Json(2) : Json(1.0));
        store->put_key("columns", 4);
        EXPECT_EQ(store->save(), SettingsStore::SaveOutcome::Saved);

        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path), link_text);
        EXPECT_EQ(test::file_text(target), core::settings_file_text(store->snapshot()));
        // An existing target keeps its mode, and one created through the link is private.
        EXPECT_EQ(test::file_mode(target), c.target_exists ? 0640u : 0600u);
        EXPECT_EQ(test::folder_names(root / "app"), std::vector<std::string>{"corvanta-settings.json"});
        // The target's folder is searched as well, since a temporary file has to be on the same
        // file system as the file it is renamed over.
        const auto dotfiles = test::folder_names(root / "dotfiles");
        EXPECT_TRUE(std::none_of(dotfiles.begin(), dotfiles.end(),
                                 [](const std::string& name) { return name.ends_with(".tmp"); }));
    }
}

TEST_F(SettingsStoreTest, TemporariesOfAnInterruptedSaveAreRemovedOnlyWhenTheirWriterIsGone) {
    // A process that has ended: its number names nobody now.
    pid_t gone = 0;
    char* const argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(::posix_spawnp(&gone, "true", nullptr, nullptr, argv, environ), 0);
    // Until it is waited for, an ended child is a zombie that still holds its number and would
    // look alive.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getpid());

    const auto folder = temp / "app";
    test::file_write(settings_path, R"({"zoom": 2})");
    // Each name misses the pattern in one way: the writer still runs, the last number has a letter
    // in it, that number is absent, the process number is negative, or the file belongs to
    // something else. The settings file itself has to stay too.
    const std::vector<std::string> kept = {
        ".corvanta-settings.json." + alive + ".1765000000000000000.tmp",
        ".corvanta-settings.json." + dead + ".12x.tmp",
        ".corvanta-settings.json." + dead + ".tmp",
        ".corvanta-settings.json.-" + dead + ".5.tmp",
        ".studio-token." + dead + ".1765000000000000000.tmp",
        "corvanta-settings.json",
    };
    for (const std::string& name : kept) {
        if (name != "corvanta-settings.json")
            test::file_write(folder / name, "partial");
    }
    // The one name that should go: the settings file's name, a dead process, digits only, and the
    // ending.
    const std::string stale = ".corvanta-settings.json." + dead + ".1765000000000000000.tmp";
    test::file_write(folder / stale, "partial");
    // A folder of that shape is nobody's temporary file.
    const std::string odd_folder = ".corvanta-settings.json." + dead + ".7.tmp";
    std::filesystem::create_directory(folder / odd_folder);
    RingMark mark;

    auto store = SettingsStore::load(settings_path);
    EXPECT_EQ(store->snapshot()["zoom"], 2);
    std::vector<std::string> expected = kept;
    expected.push_back(odd_folder);
    // Sorted to match the order in which the folder's names are listed.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::folder_names(folder), expected);
    EXPECT_EQ(mark.lines_with({"INFO  corvanta_host::settings", stale}).size(), 1u);
}

TEST_F(SettingsStoreTest, FileKeysKeepTheirOrderAndWindowIsRebuiltWithoutWriting) {
    const std::string text =
        R"({"zoom": 2, "window": {"x": 5, "maximized": true}, "tileHeight": 340})";
    test::file_write(settings_path, text);
    auto store = SettingsStore::load(settings_path);
    const Json settings = store->snapshot();
    const auto keys = keys_of(settings);
    // The file gives three keys and the defaults append the 27 it lacks, starting with root.
    ASSERT_EQ(keys.size(), 30u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
              (std::vector<std::string>{"zoom", "window", "tileHeight", "root"}));
    // Width and height are filled in from the defaults and come first. The file's own x and
    // maximized follow.
    EXPECT_EQ(settings["window"].dump(), R"({"width":1400,"height":900,"x":5,"maximized":true})");
    // The default is 1.0, but the file's 2 has to stay an integer, or the next save would rewrite
    // it in another form.
    EXPECT_TRUE(settings["zoom"].is_number_integer());
    // Filling in defaults must not count as a change, so even after the quiet period the file
    // keeps its exact text.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(test::file_text(settings_path), text);
}

TEST_F(SettingsStoreTest, AccessorsReplaceInPlaceAppendAndNeverMerge) {
    auto store = SettingsStore::load(settings_path);
    const auto before = keys_of(store->snapshot());

    store->put_key("columns", 3);
    // Unlike columns, this key is not among the defaults, so it goes to the end while every other
    // key keeps its place.
    store->put_key("tileHeight", 340);
    const auto after = keys_of(store->snapshot());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.end() - 1), before);
    EXPECT_EQ(after.back(), "tileHeight");
    EXPECT_EQ(store->get_key("columns"), Json(3));
    EXPECT_EQ(store->get_key("absent"), std::nullopt);

    // This is not a JSON merge patch: null is stored as a value instead of removing the key, and
    // an object replaces the old one whole. In memory the window is left with x alone.
    const Json patched = store->patch(Json{{"pinned", nullptr}, {"window", {{"x", 1}}}});
    EXPECT_EQ(patched.dump(), store->snapshot().dump());
    EXPECT_TRUE(patched["pinned"].is_null());
    EXPECT_EQ(patched["window"].dump(), R"({"x":1})");

    // A null root falls back to the default root, while a string is returned as it is, even an
    // empty one.
    store->put_key("root", nullptr);
    EXPECT_EQ(store->root(), store->default_root());
    store->put_key("root", "");
    EXPECT_EQ(store->root(), "");
    store->put_key("root", "/srv/projects");
    EXPECT_EQ(store->root(), "/srv/projects");

    store->save();
    // The old store is dropped before the file is read again, so that no write of its own can
    // still be under way.
    store.reset();
    auto reloaded = SettingsStore::load(settings_path);
    EXPECT_TRUE(reloaded->snapshot()["pinned"].is_null());
    // Loading completes the window again, so the width and height lost in the patch come back and
    // the saved x stays.
    EXPECT_EQ(reloaded->snapshot()["window"].dump(), R"({"width":1400,"height":900,"x":1})");
    EXPECT_EQ(reloaded->snapshot()["tileHeight"], 340);
}

TEST_F(SettingsStoreTest, SaveWritesTheFileTextPrivately) {
    // Two folders are missing here, and both have to be created private, not just the inner one.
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
    // Until the first save stat fails and nothing is recorded. Seeing the same version again adds
    // nothing to the set, so its size is the number of distinct files seen.
    const auto look = [&] {
        struct stat info {};
        if (::stat(settings_path.c_str(), &info) == 0)
            versions.insert({info.st_ino, info.st_ctim.tv_sec * 1000000000L + info.st_ctim.tv_nsec});
    };

    auto last_put = std::chrono::steady_clock::now();
    auto longest_gap = 0ms;
    // Ten changes 100 ms apart last about 900 ms, longer than the quiet period. A timer that was
    // not restarted by each change would therefore save in the middle.
    for (int tick = 0; tick < 10; ++tick) {
        const auto now = std::chrono::steady_clock::now();
        if (tick > 0)
            longest_gap = std::max(longest_gap,
                                   std::chrono::duration_cast<std::chrono::milliseconds>(now - last_put));
        // The gap is measured right up to this call, so a thread held up by a busy machine is
        // noticed.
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
    // Waits for the last value rather than for any file, since an early save on a slow machine may
    // hold a smaller tick.
    ASSERT_TRUE(wait_until([&] {
        look();
        const auto text = test::file_text(settings_path);
        if (!text || text->find("\"tick\": 9") == std::string::npos)
            return false;
        saved_at = std::chrono::steady_clock::now();
        return true;
    }));
    // The lower bound is the real check, that the writer waited after the last change. The upper
    // one is loose to allow for slow machines.
    EXPECT_GE(saved_at - last_put, 240ms);
    EXPECT_LT(saved_at - last_put, test::ceiling(3000ms));

    // Time enough for a needless second save to appear, which would add another version to the
    // set.
    std::this_thread::sleep_for(600ms);
    look();
    if (burst_held) {
        EXPECT_EQ(versions.size(), 1u);
    }
}

TEST_F(SettingsStoreTest, SaveFailuresAreLoggedEachTimeAndTheOldFileStays) {
    auto store = SettingsStore::load(settings_path);
    // The settings path becomes a folder with a file in it, so the rename fails.
    test::file_write(settings_path / "keep", "old");
    RingMark mark;
    store->put_key("columns", 4);
    EXPECT_EQ(store->save(), SettingsStore::SaveOutcome::Failed);
    EXPECT_EQ(store->save(), SettingsStore::SaveOutcome::Failed);
    // The second failure is logged like the first and not suppressed as a repeat.
    EXPECT_EQ(mark.lines_with({"ERROR corvanta_host::settings failed to save settings: "}).size(), 2u);
    EXPECT_EQ(test::file_text(settings_path / "keep"), "old");
    // Each failed save has to remove its own temporary file.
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
    // The change made before the failures is still in memory, so this save writes it without
    // another put_key.
    store->save();
    EXPECT_NE(test::file_text(settings_path).value_or("").find("\"columns\": 4"), std::string::npos);
}

TEST_F(SettingsStoreTest, SaveThatFailedIsRetriedUntilThereIsRoomAgain) {
    const auto small = temp / "small";
    std::filesystem::create_directories(small);
    // A file system of its own can be filled up without touching the rest of the machine.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k,mode=0700") != 0)
        GTEST_SKIP() << "a small tmpfs could not be mounted (" << std::strerror(errno)
                     << "); mounting needs root, so the full-disk retry is not tested here";
    // Used as a scope guard: a shared_ptr runs its deleter even for a null pointer. It is declared
    // before the store and so destroyed after it, when the writer has finished with the folder.
    const std::shared_ptr<void> unmount(nullptr, [&](void*) { ::umount2(small.c_str(), MNT_DETACH); });
    settings_path = small / "app" / "corvanta-settings.json";
    auto store = SettingsStore::load(settings_path);
    ASSERT_EQ(store->save(), SettingsStore::SaveOutcome::Saved);

    // Fill what is left, so the next save's temporary file finds no room.
    const auto filler = small / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing after every block makes the full disk show up at once as a failed write, which
        // ends the loop.
        while (out.write(block.data(), block.size()) && out.flush()) {
        }
    }
    RingMark mark;
    store->put_key("columns", 5);
    // save is not called here. The failing attempt has to come from the background writer, because
    // its retry is what is tested.
    ASSERT_TRUE(wait_until(
        [&] { return !mark.lines_with({"failed to save settings: No space left on device"}).empty(); }));
    // The earlier file is still in place, since a new one replaces it only once it is completely
    // written.
    EXPECT_EQ(test::file_text(settings_path).value_or("").find("\"columns\": 5"), std::string::npos);

    // No further change comes: only the retry can save it.
    std::filesystem::remove(filler);
    EXPECT_TRUE(wait_until(
        [&] { return test::file_text(settings_path).value_or("").find("\"columns\": 5") != std::string::npos; },
        test::ceiling(10000ms)));
    EXPECT_EQ(test::folder_names(small / "app"), std::vector<std::string>{"corvanta-settings.json"});
}

TEST_F(SettingsStoreTest, OverlappingSavesNeverPutAnOlderSnapshotOnDisk) {
    auto store = SettingsStore::load(settings_path);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop)
            store->save();
    });
    // A guard again: a failed ASSERT returns from the test early, and destroying a thread that was
    // not joined would end the program. It is declared last, so it runs while the store and the
    // flag still exist.
    const std::shared_ptr<void> join_other(nullptr, [&](void*) {
        stop = true;
        other.join();
    });
    for (int n = 1; n <= 60; ++n) {
        store->put_key("n", n);
        store->save();
        const auto on_disk = core::settings_parse(test::file_text(settings_path).value_or(""));
        ASSERT_TRUE(on_disk.has_value());
        // Only this loop changes n, so once save returns the disk must not be behind. If the other
        // thread took its snapshot at 6 and wrote it after this one had written 7, the file would
        // show 6 and fail here.
        ASSERT_GE((*on_disk)["n"].get<int>(), n);
    }
}

TEST_F(SettingsStoreTest, DroppingTheStoreWritesChangesStillWaitingAndEndsTheWriter) {
    // Compared with a starting count instead of zero, in case another store's writer has not quite
    // gone.
    const int writers_before = writer_threads();
    auto store = SettingsStore::load(settings_path);
    EXPECT_TRUE(wait_until([&] { return writer_threads() > writers_before; }));
    store->put_key("late", true);
    // Dropped right after the change, well inside the quiet period, so the write has to come from
    // the shutdown itself. The next line reads the file without waiting, so it must be complete
    // when reset returns.
    store.reset();
    EXPECT_NE(test::file_text(settings_path).value_or("").find("\"late\": true"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return writer_threads() <= writers_before; }));

    // Nothing changed: nothing written.
    std::filesystem::remove(settings_path);
    // Were the final write unconditional, this would create the file again with the defaults.
    SettingsStore::load(settings_path).reset();
    EXPECT_FALSE(std::filesystem::exists(settings_path));
}

}  // namespace settings_store_test
}  // namespace
