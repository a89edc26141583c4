// The source a user names to add a plugin: every form of repository text, the local paths that
// win over it, the label, the archive address and the sentences for the site's answers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/plugins/plugin_source.hpp"

using namespace corvanta;

namespace {
namespace plugin_source_test {

// Checks how the text a user types becomes either a local path or a repository, and what is then
// asked of the site and said about its answer. A fixed set of paths stands for the disk and
// reaches the parser as a function, so no test touches real files. The helper folds each outcome
// into one string, local path, repository label or refusal, which lets a single table cover every
// form. The request tests build their sources by hand and skip the parser.
const std::set<std::string> k_on_disk{"/home/me/my plugin", "C:/odd:name/x", "acme/tools"};

bool on_disk(std::string_view text) { return k_on_disk.contains(std::string(text)); }

// "local:<path>", "repo:<label>" or the refusal.
std::string parsed(const std::string& text, bool (*exists)(std::string_view) = on_disk) {
    const auto source = core::plugin_source_parse(text, exists);
    if (!source)
        return source.error();
    // The source is one of two types, so once it is not local the plain get below cannot fail.
    if (const auto* local = std::get_if<core::LocalSource>(&*source))
        return "local:" + local->path;
    return "repo:" + core::plugin_source_label(std::get<core::RepositorySource>(*source));
}

bool nothing_on_disk(std::string_view) { return false; }

TEST(PluginSourceParse, EachFormOfTheText) {
    const std::string not_a_source = "that is not a folder, a .zip, or a GitHub repository";
    const std::string not_a_repository = "that is not a GitHub repository — try owner/repo";
    // The disk is asked with the text exactly as typed, so a leading space makes a real path
    // unknown, while a repository name is trimmed first. A blob link that ends in plugin.json
    // gives the folder around it, and a branch after /tree/ wins over one given with "@". A
    // repository name may have 100 characters, and 101 is refused.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"/home/me/my plugin", "local:/home/me/my plugin"},
        {"C:/odd:name/x", "local:C:/odd:name/x"},
        {" /home/me/my plugin", not_a_source},
        {"/home/me/gone", not_a_source},
        {"acme/tools", "local:acme/tools"},  // a folder of that name in the working folder wins
        {"acme/widgets", "repo:acme/widgets"},
        {"  acme/widgets  ", "repo:acme/widgets"},
        {"acme/widgets@stable", "repo:acme/widgets@stable"},
        {"acme/widgets@", not_a_repository},
        {"acme/@stable", not_a_repository},
        {"acme/widgets/extra", not_a_source},
        {"acme\\widgets", not_a_source},
        {"/widgets", not_a_source},
        {"https://github.com/acme/widgets", "repo:acme/widgets"},
        {"http://github.com/acme/widgets.git/", "repo:acme/widgets"},
        {"github.com/acme/widgets", "repo:acme/widgets"},
        {"https://github.com/acme/widgets/tree/main/widgets/clock", "repo:acme/widgets@main/widgets/clock"},
        {"https://github.com/acme/widgets/blob/main/widgets/clock/plugin.json", "repo:acme/widgets@main/widgets/clock"},
        {"https://github.com/acme/widgets/blob/main/plugin.json", "repo:acme/widgets@main"},
        {"https://github.com/acme/widgets@v1/tree/main", "repo:acme/widgets@main"},
        {"https://github.com/acme/widgets/issues/3",
         "that URL has /issues/ in it, and only /tree/ and /blob/ links name a folder"},
        {"https://github.com/acme/widgets/tree/", "that URL names no branch"},
        {"https://github.com/acme", not_a_repository},
        {"https://github.com/acme/widgets/tree/main/a/../b", "that folder path is not one this can ask for"},
        {"https://github.com/acme/widgets/tree/main/a/./b", "that folder path is not one this can ask for"},
        {"acme/widgets@v..1", "that branch or tag name is not one this can ask for"},
        {"https://github.com/acme/widgets/tree/my%20branch", "that branch or tag name is not one this can ask for"},
        {"acme/" + std::string(101, 'w'), not_a_repository},
        {"acme/" + std::string(100, 'w'), "repo:acme/" + std::string(100, 'w')},
        {"https://github.com/acme/widgets?tab=readme", not_a_repository},
        {"https://www.github.com/acme/widgets", not_a_source},
        {"acme/..", not_a_repository},
        {"", not_a_source},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parsed(text), expected) << text;
    // The table takes this same text as a local folder, so the answer turns on the disk alone.
    EXPECT_EQ(parsed("acme/tools", nothing_on_disk), "repo:acme/tools");
}

TEST(PluginSourceParse, TheRepositoryPartsAreKeptApart) {
    // The text after /tree/ is "release/v2/x", so the ref becomes "release" and the folder "v2/x",
    // even if the branch is really called "release/v2".
    const auto source = core::plugin_source_parse("https://github.com/acme/tools/tree/release/v2/x", nothing_on_disk);
    ASSERT_TRUE(source);
    // A ref holding "/" cannot be told from a path; the first part after /tree/ is the ref.
    EXPECT_EQ(std::get<core::RepositorySource>(*source),
              (core::RepositorySource{"acme", "tools", "release", "v2/x"}));
}

TEST(RepositoryRequest, TheAddressAndTheSentenceForEachAnswer) {
    const core::RepositorySource plain{"acme", "tools", std::nullopt, std::nullopt};
    const core::RepositorySource named{"acme", "tools", "feature/x", "widgets/clock"};
    EXPECT_EQ(core::repository_zipball_url("https://api.github.com", plain),
              "https://api.github.com/repos/acme/tools/zipball");
    // The ref goes in with its slash as it stands, and the folder is left out because the archive
    // holds the whole repository; the folder is looked for after the download.
    EXPECT_EQ(core::repository_zipball_url("http://127.0.0.1:9", named),
              "http://127.0.0.1:9/repos/acme/tools/zipball/feature/x");

    // 200 and 299 are the two ends of the range that counts as success, and no value back means
    // there is nothing to refuse.
    EXPECT_FALSE(core::repository_status_refusal(200, named));
    EXPECT_FALSE(core::repository_status_refusal(299, named));
    const std::string limited = "GitHub is refusing the download — anonymous requests are rate limited to 60 an "
                                "hour, so this usually clears on its own";
    // 401 and 403 share the sentence about the rate limit, while 404 cannot tell a private
    // repository from a missing one and says both.
    EXPECT_EQ(*core::repository_status_refusal(401, named), limited);
    EXPECT_EQ(*core::repository_status_refusal(403, named), limited);
    // The label carries the ref and the folder too, so the user sees exactly what was asked for;
    // the plain source below shows only owner and name.
    EXPECT_EQ(*core::repository_status_refusal(404, named), "acme/tools@feature/x/widgets/clock is private, or is not there");
    EXPECT_EQ(*core::repository_status_refusal(500, plain), "GitHub answered 500 for acme/tools");
    EXPECT_EQ(core::repository_too_large(plain), "acme/tools is larger than a plugin repository should be");
    EXPECT_EQ(core::repository_unreachable(plain), "could not reach GitHub for acme/tools");
}

}  // namespace plugin_source_test
}  // namespace
