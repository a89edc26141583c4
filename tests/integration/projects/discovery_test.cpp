// Discovery on generated trees: kinds, groups, order, Rojo files, skipped and linked folders.
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "core/projects/discovery.hpp"
#include "host/projects/discovery.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta {
namespace {
namespace discovery_test {

namespace fs = std::filesystem;
using core::Json;

// Builds folder trees in a temporary folder, runs the project scan on them and checks the JSON it
// answers, together with the set of Rojo ports it fills in on the side. The trees rely on
// file_write making missing parent folders. One large fixture is compared with a stored golden
// answer; the other tests each set up one unusual root, such as a repository, a folder that can't
// be listed or one with a huge number of files. Each test has its own port set, so ports never
// carry over from one to another.
void touch(const fs::path& path, std::string_view text = "") { test::file_write(path, text); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again without end. `from` must not be empty, since an empty text is found at each position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A root holding one of everything the scan has to tell apart.
void fixture_make(const fs::path& root) {
    touch(root / "webapp/package.json", "{}");
    touch(root / "webapp/vite.config.ts");
    touch(root / "crate/Cargo.toml");
    touch(root / "crate/package.json");
    touch(root / "tool/package.json");
    touch(root / "Node_Modules/package.json");  // the skip names compare exactly
    touch(root / "node_modules/left-pad/package.json");
    touch(root / "dist/package.json");
    touch(root / ".hidden/package.json");
    // Two Rojo files with a default.project.json among them: the port expected from this folder is
    // the default's 34872, and 34999 must not appear.
    touch(root / "game/default.project.json", R"({"name": "Game Place", "servePort": 34872})");
    touch(root / "game/other.project.json", R"({"name": "Other", "servePort": 34999})");
    touch(root / "islands/.git/HEAD");
    touch(root / "islands/rokit.toml");
    // Two Rojo files and no default.project.json: 35001 is not among the expected ports.
    touch(root / "islands/a.project.json", R"({"servePort": 35001})");
    touch(root / "islands/b.project.json");
    touch(root / "single/wally.toml");
    // A port with a fraction: the test expects 35002, so the value is cut and not rounded up to
    // 35003.
    touch(root / "single/only.project.json", R"({"name": "Only", "servePort": 35002.9})");
    touch(root / "group/gamma/.vscode/settings.json");
    touch(root / "group/Alpha/.git/HEAD");
    touch(root / "group/beta/go.mod");
    touch(root / "group/beta/deeper/package.json");  // never read: two levels only
    touch(root / "group/plain/readme.md");           // no marker: not a project
    fs::create_directories(root / "group/made");     // no marker, but created here
    touch(root / "empty-group/notes/readme.md");
    touch(root / "Zoo/keeper/.git/HEAD");
    touch(root / "apps/site/index.html");
    touch(root / "apps/site/.vscode/x.json");
    touch(root / "notes.txt");
    // A scan that followed links would meet webapp a second time here, and through `loop` it would
    // come back to the root it started from.
    fs::create_directory_symlink(root / "webapp", root / "linked");
    fs::create_directory_symlink(root, root / "loop");
    // The bytes FF and FE never occur in valid UTF-8, so this folder's name can't go into the JSON
    // answer as it stands.
    fs::create_directories(root / "bad\xff\xfename/.git");
}

TEST(Discover, FixtureTreeMatchesTheGoldenAnswer) {
    test::TempFolder temp;
    const fs::path root = temp / "Projects";
    fixture_make(root);
    const std::string root_text = root.string();
    // group/made has no marker file, so this setting is what can make it a project. The path ends
    // in a slash that the folder's own path lacks, and the number and the blanks are entries that
    // name no folder.
    const Json created_setting = Json::array({root_text + "/group/made/", 5, "  "});
    const auto created = core::created_projects_set(&created_setting);
    host::RojoPortSet ports;

    const Json answer = host::projects_discover(root_text, created, ports);

    auto golden = test::file_text(fs::path(CORVANTA_SOURCE_DIR) / "tests/fixtures/discover_golden.json");
    ASSERT_TRUE(golden);
    // The temporary folder differs from run to run, so the golden file says ROOT where the real
    // path belongs.
    const Json expected = Json::parse(replaced(*golden, "ROOT", root_text));
    // Comparing the printed text also checks the order of the keys, and a failure shows the lines
    // that differ.
    EXPECT_EQ(answer.dump(2), expected.dump(2));
    EXPECT_EQ(ports.ports, (std::set<std::uint16_t>{34872, 35002}));
}

TEST(Discover, RootThatIsARepositoryComesFirstAsItsOwnGroup) {
    test::TempFolder temp;
    touch(temp / ".git/HEAD");
    touch(temp / "app/package.json");
    host::RojoPortSet ports;
    // The root counts as a project because of its own .git and gets a group to itself. app lies
    // directly under the root and goes into a second group, named after the root folder in
    // parentheses. That makes the total 2.
    const Json answer = host::projects_discover(temp.path().string(), {}, ports);
    ASSERT_EQ(answer["groups"].size(), 2u);
    EXPECT_EQ(answer["groups"][0]["name"], "Root folder");
    EXPECT_EQ(answer["groups"][0]["isSelf"], true);
    EXPECT_EQ(answer["groups"][0]["projects"][0]["isRoot"], true);
    EXPECT_EQ(answer["groups"][0]["projects"][0]["hasGit"], true);
    EXPECT_EQ(answer["groups"][1]["name"], "(" + temp.path().filename().string() + ")");
    EXPECT_EQ(answer["total"], 2);
}

TEST(Discover, RootWithoutProjectsListsItselfAndUnusableRootsAreNotOk) {
    test::TempFolder temp;
    touch(temp / "loose/readme.md");
    host::RojoPortSet ports;
    // Nothing under the root has a marker, so the root itself is the single row, with type
    // "folder", and it counts towards the total.
    const Json bare = host::projects_discover(temp.path().string(), {}, ports);
    ASSERT_EQ(bare["groups"].size(), 1u);
    EXPECT_EQ(bare["groups"][0]["projects"][0]["type"], "folder");
    EXPECT_EQ(bare["total"], 1);

    touch(temp / "file.txt");
    // An empty path, a path that doesn't exist and a path to a regular file all get the same
    // answer: the root as given, ok false and no groups. The exact text also shows that there is
    // no "total" key.
    for (const std::string& root : {std::string(), (temp / "missing").string(), (temp / "file.txt").string()}) {
        const Json answer = host::projects_discover(root, {}, ports);
        EXPECT_EQ(answer.dump(), Json({{"root", root}, {"ok", false}, {"groups", Json::array()}}).dump()) << root;
    }
}

TEST(Discover, AWideRootIsListedOnceAndAnswers) {
    test::TempFolder temp;
    // The unnamed stream closes at the end of its statement, so the loop leaves 100000 empty files
    // and no open handles. They are files and not folders, so the total stays 1.
    for (int i = 0; i < 100000; ++i)
        std::ofstream(temp / ("f" + std::to_string(i)));
    touch(temp / "app/package.json");
    host::RojoPortSet ports;
    const Json answer = host::projects_discover(temp.path().string(), {}, ports);
    EXPECT_EQ(answer["total"], 1);
    EXPECT_EQ(answer["groups"][0]["projects"][0]["name"], "app");
}

TEST(Discover, UnlistableRootStillAnswersItsOwnRow) {
    // Permission bits don't stop the superuser from listing a folder, so the case can't be set up
    // under that account.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    test::TempFolder temp;
    const fs::path root = temp / "locked";
    touch(root / "app/package.json");
    // Execute without read: a file inside can still be reached by its name, but the folder's
    // entries can't be listed. That is why app is not found and the root's own row is what
    // remains.
    fs::permissions(root, fs::perms::owner_exec);
    host::RojoPortSet ports;
    const Json answer = host::projects_discover(root.string(), {}, ports);
    // Given back before the checks, because a failing ASSERT leaves the test at once and the
    // temporary folder could then not be emptied.
    fs::permissions(root, fs::perms::owner_all);
    ASSERT_EQ(answer["groups"].size(), 1u);
    EXPECT_EQ(answer["groups"][0]["name"], "Root folder");
}

// A FIFO, a link to /dev/zero and a file over the cap in the Rojo file's place: each project is
// listed at once with its file's name and no place name, as for any unreadable Rojo file.
TEST(Discover, RojoFilesThatAreNoSmallRegularFileReadAsUnreadable) {
    test::TempFolder temp;
    const fs::path root = temp / "Projects";
    fs::create_directories(root / "fifo");
    // Opening a FIFO for reading normally waits until someone opens it for writing, which never
    // happens here. A plain read would hang the scan.
    ASSERT_EQ(::mkfifo((root / "fifo" / "default.project.json").c_str(), 0600), 0);
    fs::create_directories(root / "zero");
    // This link leads to a device whose data never ends, so reading up to the end of the file
    // would not finish.
    fs::create_symlink("/dev/zero", root / "zero" / "default.project.json");
    const std::string place = R"({"name": "Big Place", "servePort": 34990, "pad": ")";
    // The padding sits inside a JSON string that is closed properly, so the file is valid JSON and
    // its size is the one thing against it. If it were read, port 34990 would turn up in the set.
    touch(root / "big/default.project.json", place + std::string(2 * 1024 * 1024, 'x') + R"("})");
    touch(root / "small/default.project.json", R"({"name": "Small Place", "servePort": 34991})");
    host::RojoPortSet ports;

    const auto started = std::chrono::steady_clock::now();
    const Json answer = host::projects_discover(root.string(), {}, ports);
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(std::chrono::seconds(1)));

    ASSERT_EQ(answer["groups"].size(), 1u) << answer;
    const Json& rows = answer["groups"][0]["projects"];
    ASSERT_EQ(rows.size(), 4u) << answer;
    for (const Json& row : rows) {
        EXPECT_EQ(row["type"], "roblox") << row;
        EXPECT_EQ(row["rojoProject"], "default.project.json") << row;
        // The small file shows that the lookup works in the same run; the other three must leave
        // the place name empty.
        EXPECT_EQ(row["placeName"], row["name"] == "small" ? "Small Place" : "") << row;
    }
    EXPECT_EQ(ports.ports, (std::set<std::uint16_t>{34991}));
}

}  // namespace discovery_test
}  // namespace
}  // namespace corvanta
