// The packed pages as the window shell receives them.
#include <gtest/gtest.h>

#include "app/assets.hpp"
#include "app/assets_table.hpp"
#include "app/context.hpp"
#include "core/router/permissions.hpp"

using namespace corvanta;

namespace {
namespace assets_test {

// Here a missing header and an empty one both give an empty string, which is enough for tests that
// ask only whether a policy is there or what it contains.
std::string header(const platform::SchemeResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return {};
}


TEST(Assets, EveryPackedFileUnpacksToItsSize) {
    // With an empty table the loop below would pass without checking anything.
    ASSERT_FALSE(app::asset_table().empty());
    for (const auto& entry : app::asset_table()) {
        auto body = app::asset_decompress(entry);
        ASSERT_TRUE(body) << entry.path;
        EXPECT_EQ(body->size(), entry.size) << entry.path;
    }
}

TEST(Assets, PagesCarryThePolicyWithOneHashPerScript) {
    auto context = app::generated_context();
    auto index = app::asset_serve("/", context.page_policy);
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.mime, "text/html");
    EXPECT_NE(index.body.find("renderer.js"), std::string::npos);
    std::string policy = header(index, "Content-Security-Policy");
    // The expected number is counted from the table itself, one for each entry ending in ".js", so
    // a script added to the pages does not need a new number here.
    std::size_t scripts = 0;
    for (const auto& entry : app::asset_table())
        scripts += entry.path.ends_with(".js");
    std::size_t hashes = 0;
    // Each search starts one character after the previous match began, so no hash is counted
    // twice, and npos ends the loop.
    for (auto at = policy.find("'sha256-"); at != std::string::npos; at = policy.find("'sha256-", at + 1))
        ++hashes;
    EXPECT_EQ(hashes, scripts);
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos);
}

TEST(Assets, FallbacksAndPlainFiles) {
    auto context = app::generated_context();
    auto popout = app::asset_serve("/popout", context.page_policy);
    EXPECT_NE(popout.body.find("popout.js"), std::string::npos);
    EXPECT_FALSE(header(popout, "Content-Security-Policy").empty());

    auto unknown = app::asset_serve("/no/such/page", context.page_policy);
    // A path that names no packed file gets the same body as /index.html, and with it the page
    // policy.
    EXPECT_EQ(unknown.body, app::asset_serve("/index.html", context.page_policy).body);
    EXPECT_FALSE(header(unknown, "Content-Security-Policy").empty());

    auto styles = app::asset_serve("/styles.css", context.page_policy);
    EXPECT_EQ(styles.mime, "text/css");
    // The policy goes with pages only; a stylesheet is served without one.
    EXPECT_TRUE(header(styles, "Content-Security-Policy").empty());
}

TEST(Context, IdentityAndWindowGrants) {
    auto context = app::generated_context();
    EXPECT_EQ(context.product_name, "Corvanta");
    EXPECT_EQ(context.identifier, "com.quv.corvanta");
    // The three parts are folded into one number: 0, 7 and 4 give 0 + 700 + 4 = 704. Minor and
    // patch each have two decimal places, so the sum is unambiguous only while both stay below
    // 100.
    EXPECT_EQ(context.version.major * 10000 + context.version.minor * 100 + context.version.patch, 704);
    struct Case {
        const char* label;
        bool granted;
    } cases[] = {{"main", true}, {"popout-1", true}, {"popout-", true}, {"popout-77", true},
                 {"mainx", false}, {"browser-1", false}, {"Main", false}, {"xpopout-1", false}};
    for (const auto& c : cases) {
        // One matching pattern is enough to grant the window.
        bool granted = false;
        for (const auto& pattern : context.granted_windows)
            granted = granted || core::window_label_matches(pattern, c.label);
        EXPECT_EQ(granted, c.granted) << c.label;
    }
}

}  // namespace assets_test
}  // namespace
