// The pack scan over real folders: the user's root first, links to folders passed over, and
// manifests that are no regular file or too large refused without waiting on them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/customize/pack_scan.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
namespace fs = std::filesystem;

namespace {
namespace pack_scan_test {

// Builds two pack roots on disk, scans them once and checks which packs come back, from which
// root, and with a manifest or an error. This helper writes the smallest manifest the tests use,
// with the id also as the name, in the key order that a parsed manifest must give back when
// dumped. A pack that cannot be read is still listed, under its folder's name and with the reason.
std::string manifest(const std::string& id) {
    return R"({"id":")" + id + R"(","name":")" + id + R"(","version":"1","apiVersion":1,"layout":{}})";
}

// Points into the given vector, so it holds only while that vector is unchanged. Null when no pack
// has the id.
const host::CustomizePack* find(const std::vector<host::CustomizePack>& packs, const std::string& id) {
    for (const auto& pack : packs)
        if (pack.id == id)
            return &pack;
    return nullptr;
}

TEST(CustomizePackScan, UserRootFirstAndEveryStrangeEntryHandled) {
    test::TempFolder temp;
    const fs::path user = temp / "user";
    const fs::path builtin = temp / "builtin";
    test::file_write(builtin / "default" / "customize.json", manifest("default"));
    test::file_write(builtin / "zeta" / "customize.json", manifest("zeta"));
    // Broken on purpose and named like a built-in pack: the user's folder still hides the valid
    // one.
    test::file_write(user / "default" / "customize.json", "{");
    test::file_write(user / "alpha" / "customize.json", manifest("alpha"));
    // A manifest lying directly in the root belongs to no pack folder, so no pack comes of it.
    test::file_write(user / "customize.json", manifest("customize.json"));
    fs::create_directories(user / "empty");
    fs::create_directories(user / "fifo");
    // Opening a pipe that has no writer would block, so the scan has to see what it is before
    // reading.
    ASSERT_EQ(::mkfifo((user / "fifo" / "customize.json").c_str(), 0600), 0);
    fs::create_directories(user / "zero");
    // A device that never ends; it is refused for its kind, not for its size.
    fs::create_symlink("/dev/zero", user / "zero" / "customize.json");
    // The name alone fills the limit of 1048576 bytes, and the text around it goes over.
    test::file_write(user / "large" / "customize.json",
                     R"({"id":"large","name":")" + std::string(1024 * 1024, 'x') + R"(","version":"1"})");
    test::file_write(temp / "elsewhere" / "customize.json", manifest("linked"));
    // A linked folder is passed over, whereas the linked manifest file below is followed.
    fs::create_directory_symlink(temp / "elsewhere", user / "linked");
    test::file_write(temp / "real.json", manifest("through"));
    fs::create_directories(user / "through");
    fs::create_symlink(temp / "real.json", user / "through" / "customize.json");
    // The length is given because the text holds zero bytes, which would otherwise cut it short.
    // 0xFF cannot occur in UTF-8.
    test::file_write(user / "wide" / "customize.json", std::string("\xFF\xFE{\0}\0", 6));

    auto packs = host::customize_packs_scan(builtin, user);

    std::vector<std::string> ids;
    for (const auto& pack : packs)
        ids.push_back(pack.id);
    // "default" appears once though both roots have it, and "linked" is missing.
    EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "default", "empty", "fifo", "large", "through", "wide", "zero", "zeta"}));

    const auto* hidden = find(packs, "default");
    EXPECT_TRUE(hidden->installed);
    EXPECT_EQ(hidden->dir, (user / "default").string());
    EXPECT_FALSE(hidden->manifest);
    // Only the start is compared, as the rest is the parser's own wording.
    EXPECT_EQ(hidden->error->rfind("customize.json is not valid JSON: ", 0), 0u) << *hidden->error;

    EXPECT_EQ(find(packs, "zeta")->installed, false);
    EXPECT_EQ(find(packs, "zeta")->manifest->dump(), manifest("zeta"));
    EXPECT_TRUE(find(packs, "alpha")->installed);
    EXPECT_TRUE(find(packs, "through")->manifest) << "a manifest that is a link to a regular file is read";
    EXPECT_EQ(find(packs, "empty")->error, "could not read customize.json: No such file or directory (os error 2)");
    EXPECT_EQ(find(packs, "fifo")->error, "could not read customize.json: not a regular file");
    EXPECT_EQ(find(packs, "zero")->error, "could not read customize.json: not a regular file");
    EXPECT_EQ(find(packs, "large")->error, "could not read customize.json: larger than 1048576 bytes");
    EXPECT_EQ(find(packs, "wide")->error, "could not read customize.json: the file is not valid UTF-8");
}

TEST(CustomizePackScan, MissingRootsGiveNothing) {
    test::TempFolder temp;
    test::file_write(temp / "file", "not a folder");
    // A root that does not exist and one that is a plain file both count as empty.
    EXPECT_TRUE(host::customize_packs_scan(temp / "none", temp / "file").empty());
}

}  // namespace pack_scan_test
}  // namespace
