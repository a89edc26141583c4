// The names and files a new project starts with.
#include <gtest/gtest.h>

#include "core/projects/starters.hpp"

using namespace corvanta::core;

namespace {
namespace starters_test {

// Compares slugs and starter files with literal texts. The node and rust manifests carry the name
// in slug form ("My App" becomes "my-app"), while the roblox file keeps it as typed.
TEST(ProjectSlug, LowerAsciiWithSingleHyphens) {
    // A run of other characters becomes one hyphen, and hyphens and underscores at the ends go,
    // though an inner underscore stays. `Ü` is not ASCII, so "__Über__" leaves "ber"; a name with
    // nothing left becomes "project".
    const std::pair<const char*, const char*> cases[] = {
        {"My App! 2", "my-app-2"}, {"__Über__", "ber"}, {"!!!", "project"}, {"a..b", "a-b"},
        {"snake_case-x", "snake_case-x"}, {"-lead", "lead"}, {"日本 app", "app"},
    };
    for (const auto& [name, slug] : cases)
        EXPECT_EQ(project_slug(name), slug) << name;
}

TEST(ProjectStarterFiles, OneFilePerKindEveryLineEnded) {
    EXPECT_EQ(project_starter_files("node", "My App")->text,
              "{\n  \"name\": \"my-app\",\n  \"version\": \"0.1.0\",\n  \"private\": true\n}\n");
    EXPECT_EQ(project_starter_files("rust", "Tool")->text,
              "[package]\nname = \"tool\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[dependencies]\n");
    EXPECT_EQ(project_starter_files("roblox", "My Place")->name, "default.project.json");
    EXPECT_NE(project_starter_files("roblox", "My Place")->text.find("\"name\": \"My Place\""), std::string::npos);
    EXPECT_EQ(project_starter_files("python", "x")->name, "pyproject.toml");
    EXPECT_FALSE(project_starter_files("Go", "x"));  // kinds compare exactly
    EXPECT_FALSE(project_starter_files("folder", "x"));
    // Sixteen characters are just the heading and its blank line, so the text below may change
    // freely.
    EXPECT_EQ(project_claude_md_text("A").substr(0, 16), "# Working in A\n\n");
}

}  // namespace starters_test
}  // namespace
