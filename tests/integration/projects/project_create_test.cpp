// Project creation on real folders: where it may create, what it refuses before touching the disk,
// templates and their limits, starter files, git init, and the created-projects setting.
#include "app/commands/projects.hpp"
#include "host/log/log.hpp"
#include "host/settings/settings_store.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta {
namespace {
namespace project_create_test {

namespace fs = std::filesystem;
using core::Json;

// Sends JSON payloads to app::project_create_body and checks the answers against what then lies on
// disk. SetUp loads a settings store under the test's own temporary folder and names root as the
// workspace root in it, which has to happen before create reads state. A payload without a parent
// makes its folder directly under that root. Projects that no marker file identifies are
// remembered in the createdProjects setting, so several tests also follow what one call leaves in
// the store for the next.
class ProjectCreateTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::log_init("warn", "1");
        fs::create_directories(root);
        state.settings = host::SettingsStore::load(temp / "appdata" / "corvanta-settings.json");
        // Answers such as outside and no-root are judged against this stored root, so a test that
        // skipped the patch would be refused for other reasons.
        state.settings->patch(Json{{"root", root.string()}});
    }

    Json create(Json payload) { return app::project_create_body(state, payload); }

    // Declared first because profile and root are built from it. Members are destroyed in reverse
    // order, so the folder also outlives the members that name paths inside it.
    test::TempFolder temp;
    test::EnvOverride profile{"USERPROFILE", (temp / "profile").c_str()};
    fs::path root = temp / "Work";
    app::State state;
};

TEST_F(ProjectCreateTest, RefusalsComeBeforeAnythingIsMade) {
    test::file_write(root / "taken", "x");
    fs::create_directories(temp / "elsewhere");
    fs::create_directories(root / "tpl/inner");
    // Kept out of the table below because only some fields of this answer are compared.
    const Json outside = create(Json{{"parent", (temp / "elsewhere").string()}, {"name", "a"}});
    // Each payload is paired with the complete answer. The last one asks for root/tpl/new copied
    // from root/tpl, so the copy would lie inside its own source.
    const Json cases[][2] = {
        {Json::object(), Json{{"ok", false}, {"reason", "name"}, {"code", "ENONAME"}, {"error", "give the project a name"}}},
        {Json::array({1}), Json{{"ok", false}, {"reason", "name"}, {"code", "ENONAME"}, {"error", "give the project a name"}}},
        {Json{{"root", (temp / "nope").string()}, {"name", "a"}},
         Json{{"ok", false}, {"reason", "no-root"}, {"error", (temp / "nope").string() + " is not the root of any workspace"}}},
        {Json{{"parent", (root / "nope").string()}, {"name", "a"}},
         Json{{"ok", false}, {"reason", "no-parent"}, {"error", (root / "nope").string() + " is not a folder"}}},
        {Json{{"name", "taken"}},
         Json{{"ok", false}, {"reason", "exists"}, {"path", (root / "taken").string()},
              {"error", "taken is already there — pick another name, or open the one that exists"}}},
        {Json{{"name", "new"}, {"template", (temp / "missing").string()}},
         Json{{"ok", false}, {"reason", "template"}, {"error", (temp / "missing").string() + " is not a folder"}}},
        {Json{{"name", "new"}, {"parent", (root / "tpl").string()}, {"template", (root / "tpl").string()}},
         Json{{"ok", false}, {"reason", "template"},
              {"error", (root / "tpl").string() + " contains the folder being made — a template cannot be copied into itself"}}},
    };
    // Comparing the dumped text checks the order of the keys as well as their values.
    for (const auto& [payload, expected] : cases)
        EXPECT_EQ(create(payload).dump(), expected.dump()) << payload.dump();
    EXPECT_EQ(outside["reason"], "outside");
    EXPECT_EQ(outside["path"], (temp / "elsewhere").string());
    EXPECT_EQ(outside["root"], root.string());
    // The missing-template case would have made root/new, so its absence shows that the template
    // is checked before the folder is made.
    EXPECT_FALSE(fs::exists(root / "new"));
    EXPECT_FALSE(fs::exists(temp / "elsewhere" / "a"));
}

TEST_F(ProjectCreateTest, ParentWrittenWithTrailingSeparatorIsTheRootAndNameIsCleaned) {
    // The cleaned name loses the surrounding spaces and the final dot, so " Tool. " becomes "Tool"
    // in the path, the README heading and the page title.
    const Json made = create(Json{{"parent", root.string() + "/"}, {"name", " Tool. "}, {"kind", "web"}, {"readme", true},
                                  {"claudeMd", true}});
    EXPECT_EQ(made["ok"], true);
    EXPECT_EQ(made["name"], "Tool");
    EXPECT_EQ(made["path"], (root / "Tool").string());
    EXPECT_EQ(made["made"], Json::array({"kind", "readme", "claudeMd"}));
    EXPECT_EQ(made["listed"], false);  // index.html is no project marker
    // Since the folder is not listed by itself, its path is stored, and the answer carries the
    // changed setting so the caller need not read the store again.
    EXPECT_EQ(made["settings"], Json({{"createdProjects", Json::array({(root / "Tool").string()})}}));
    EXPECT_EQ(state.settings->get_key("createdProjects"), made["settings"]["createdProjects"]);
    EXPECT_EQ(test::file_text(root / "Tool/README.md"), "# Tool\n\n");
    EXPECT_NE(test::file_text(root / "Tool/index.html")->find("    <title>Tool</title>\n"), std::string::npos);

    // A second unlisted project keeps the entries already there, whatever their type.
    state.settings->patch(Json{{"createdProjects", Json::array({5, (root / "Tool").string()})}});
    // With neither parent nor kind the folder is made empty under root, so it is unlisted too and
    // is appended after the existing entries, including the number 5.
    const Json second = create(Json{{"name", "Other"}});
    EXPECT_EQ(second["settings"]["createdProjects"], Json::array({5, (root / "Tool").string(), (root / "Other").string()}));

    // The go.mod file marks the folder as a project, so it is listed without an entry in
    // createdProjects and the settings part of the answer stays empty.
    const Json go = create(Json{{"name", "svc"}, {"kind", "go"}});
    EXPECT_EQ(go["listed"], true);
    EXPECT_EQ(go["settings"], Json::object());
    EXPECT_EQ(test::file_text(root / "svc/go.mod"), "module svc\n\ngo 1.22\n");
}

TEST_F(ProjectCreateTest, TemplateCopyLeavesOutLinksAndBuildOutputAndKeepsItsFiles) {
    const fs::path tpl = temp / "tpl";
    // The node kind would write a package.json as well; the different content here shows that a
    // starter file does not replace one from the template.
    test::file_write(tpl / "package.json", "{\"from\": \"template\"}");
    test::file_write(tpl / "src/main.js", "main");
    test::file_write(tpl / "node_modules/dep/index.js", "dep");
    // Exclusion goes by name alone, so a plain file called dist is left out too, while Dist with a
    // capital stays because the match is case-sensitive.
    test::file_write(tpl / "dist", "a file named dist");
    test::file_write(tpl / "Dist/kept.txt", "kept");
    fs::create_symlink(temp / "outside-secret", tpl / "link");
    const Json made = create(Json{{"name", "app"}, {"template", tpl.string()}, {"kind", "node"}});
    EXPECT_EQ(made["made"], Json::array({"template", "kind"}));
    EXPECT_EQ(test::file_text(root / "app/package.json"), "{\"from\": \"template\"}");
    EXPECT_TRUE(fs::exists(root / "app/src/main.js"));
    EXPECT_TRUE(fs::exists(root / "app/Dist/kept.txt"));
    EXPECT_FALSE(fs::exists(root / "app/node_modules"));
    EXPECT_FALSE(fs::exists(root / "app/dist"));
    // The link's target was never created, so a plain fs::exists would follow a copied link and
    // answer false. symlink_status looks at the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "app/link")));
    EXPECT_EQ(made["listed"], true);
}

TEST_F(ProjectCreateTest, TemplatesOverTheFileLimitAreRefused) {
    const fs::path tpl = temp / "big";
    fs::create_directories(tpl / "node_modules");
    // Exactly 2000 files that count. The one added under node_modules is skipped by the copy and
    // by the count, so 2001 files on disk still pass; the later one-more makes 2001 that count.
    for (int i = 0; i < 2000; ++i)
        test::file_write(tpl / ("f" + std::to_string(i)), "");
    test::file_write(tpl / "node_modules/not-counted", "");
    EXPECT_EQ(create(Json{{"name", "ok2000"}, {"template", tpl.string()}})["ok"], true);
    test::file_write(tpl / "one-more", "");
    EXPECT_EQ(create(Json{{"name", "no2001"}, {"template", tpl.string()}}).dump(),
              Json({{"ok", false}, {"reason", "template"},
                    {"error", "big has more than 2000 files in it — that is a project rather than a template"}})
                  .dump());
    // The refusal comes before the target folder is made, so no partial copy is left.
    EXPECT_FALSE(fs::exists(root / "no2001"));
}

TEST_F(ProjectCreateTest, GitInitRunsAndAMissingGitIsOnlyAWarning) {
    const Json with_git = create(Json{{"name", "repo"}, {"git", true}});
    EXPECT_EQ(with_git["made"], Json::array({"git"}));
    EXPECT_TRUE(fs::is_directory(root / "repo/.git"));

    // Replaces PATH for the rest of the test with a folder that is not there, so git cannot be
    // found. The call that needs a working git has to come earlier.
    test::EnvOverride no_git{"PATH", (temp / "empty-bin").c_str()};
    const Json without = create(Json{{"name", "nogit"}, {"git", true}});
    // The project stands even though git failed: ok stays true, git is left out of made, and the
    // cause goes into warnings.
    EXPECT_EQ(without["ok"], true);
    EXPECT_EQ(without["made"], Json::array());
    ASSERT_EQ(without["warnings"].size(), 1u);
    EXPECT_TRUE(without["warnings"][0].get<std::string>().starts_with("git init failed: git could not be run: "))
        << without["warnings"][0];
}

}  // namespace project_create_test
}  // namespace
}  // namespace corvanta
