// The naming rules of discovery: kinds, skipped folders, created-project keys and Rojo files.
#include <gtest/gtest.h>

#include <set>

#include "core/projects/discovery.hpp"

using namespace corvanta::core;

namespace {
namespace discovery_test {

// Discovery takes its view of a folder as a callback that says whether a name is present, and this
// helper builds one from a fixed set, so the rules run without a disk. The callback owns its copy
// of the names and can outlive the argument. The remaining tests pass strings and JSON directly
// and check the resulting kind, key, port or file name.
EntryPresent names(std::set<std::string> present) {
    return [present = std::move(present)](std::string_view name) { return present.contains(std::string(name)); };
}

// Most cases hold names that match two rules, which pins the order: Cargo.toml beats package.json,
// .lune beats Cargo.toml, and a Vite or Astro config turns a package.json folder from node into
// web.
TEST(ProjectKind, FirstMatchingRuleDecides) {
    const std::pair<std::set<std::string>, const char*> cases[] = {
        {{".vscode"}, "folder"},
        {{"package.json", "vite.config.ts"}, "web"},
        {{"package.json", "Cargo.toml"}, "rust"},
        {{"selene.toml"}, "roblox"},
        {{".lune", "Cargo.toml"}, "roblox"},
        {{"go.mod", "requirements.txt"}, "go"},
        {{"Pipfile", "package.json"}, "python"},
        {{"package.json"}, "node"},
        {{"index.html"}, "web"},
        {{"package.json", "astro.config.mjs"}, "web"},
    };
    // The message prints the first name of the set, so a case added here needs at least one name.
    for (const auto& [present, kind] : cases)
        EXPECT_EQ(project_kind_of(names(present)), kind) << *present.begin();
}

// Names match whole and case-sensitively: "dist2" and "Build" are scanned.
TEST(ScanSkipped, ExactNamesAndEveryDotName) {
    for (const char* name : {"node_modules", "dist", "out", "bin", "obj", "build", "target", "vendor", "coverage",
                             ".git", ".anything", "."})
        EXPECT_TRUE(scan_skipped(name)) << name;
    for (const char* name : {"Build", "Node_Modules", "src", "dist2"})
        EXPECT_FALSE(scan_skipped(name)) << name;
}

TEST(CreatedProjects, KeysIgnoreTrailingSeparatorsAndWindowsCase) {
    // Five elements leave three keys: the number and the blank string are dropped, and "/" shrinks
    // to the empty key.
    const Json setting = Json::array({"C:/Work/App/", 5, "  ", "/home/u/made/", "/"});
    const auto keys = created_projects_set(&setting);
    // A drive path matches across case and slash direction; a path starting with a slash keeps its
    // case.
    EXPECT_TRUE(keys.contains(created_project_key(R"(c:\work\app)")));
    EXPECT_TRUE(keys.contains(created_project_key("/home/u/made")));
    EXPECT_FALSE(keys.contains(created_project_key("/home/u/Made")));
    EXPECT_TRUE(keys.contains(""));  // the separators-only entry
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_TRUE(created_projects_set(nullptr).empty());
}

TEST(RojoFacts, ServePortsInRangeAndTheName) {
    // A fractional port is cut to its whole part, so 34872.7 gives 34872. The last text has a
    // usable port, but the byte 0xFF is not valid UTF-8 and spoils the whole file.
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {R"({"servePort": 1})", 1},          {R"({"servePort": 65535})", 65535},
        {R"({"servePort": 0})", std::nullopt}, {R"({"servePort": 65536})", std::nullopt},
        {R"({"servePort": -5})", std::nullopt}, {R"({"servePort": "34872"})", std::nullopt},
        {R"({"servePort": 34872.7})", 34872}, {R"([1, 2])", std::nullopt},
        {"not json", std::nullopt},           {"{\"servePort\": 5, \"name\": \"\xff\"}", std::nullopt},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(rojo_facts(text).port, port) << text;
    EXPECT_EQ(rojo_facts(R"({"name": "Place", "servePort": 1})").place_name, "Place");
    EXPECT_EQ(rojo_facts(R"({"name": 5})").place_name, "");
}

TEST(RojoProjectFile, DefaultFirstThenTheOnlyOne) {
    EXPECT_EQ(rojo_project_file(names({"default.project.json"}), {"default.project.json", "x.project.json"}),
              "default.project.json");
    EXPECT_EQ(rojo_project_file(names({}), {"x.project.json", "readme.md"}), "x.project.json");
    // Two candidates without a default are ambiguous, so neither is chosen.
    EXPECT_EQ(rojo_project_file(names({}), {"x.project.json", "y.project.json"}), std::nullopt);
    EXPECT_EQ(rojo_project_file(names({}), {"readme.md"}), std::nullopt);
}

TEST(DiscoveryOrder, NamesCompareInLowerCase) {
    EXPECT_LT(discovery_sort_key("Alpha"), discovery_sort_key("beta"));
    EXPECT_LT(discovery_sort_key("beta"), discovery_sort_key("Gamma"));
    EXPECT_LT(discovery_sort_key("app"), discovery_sort_key("apple"));
    EXPECT_EQ(discovery_sort_key("Beta"), discovery_sort_key("beta"));
    EXPECT_EQ(discovery_sort_key("ÄRGER"), "ärger");
    // In UTF-8 "ä" starts with byte 0xC3, above "z" at 0x7A.
    EXPECT_LT(discovery_sort_key("zebra"), discovery_sort_key("ärger"));  // bytes, not the alphabet
}

}  // namespace discovery_test
}  // namespace
