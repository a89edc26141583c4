// Bounded reads of files found on disk: regular files up to the cap; FIFOs, devices, folders and
// links in their place refused at once, without waiting on them or reading them.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files/found_file.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using platform::FoundLinks;

namespace {
namespace found_file_test {

namespace fs = std::filesystem;

// Checks a read that takes a path, a size cap and a choice about links, and gives either the whole
// bytes or a reason. One table walks the sizes around the cap; the other puts a FIFO, a folder, a
// device and links where a file is expected and times each attempt. Reasons are compared word for
// word, so a refusal on the wrong ground fails as well.
const std::string k_loop = "Too many levels of symbolic links (os error 40)";

TEST(ReadFoundFile, ARegularFileIsReadWholeUpToTheCap) {
    test::TempFolder temp;
    struct Case {
        std::size_t size;
        std::size_t cap;
        bool read;
    };
    // The cap is inclusive: 10 bytes under a cap of 10 are read, 11 are refused. An empty file
    // passes even with a cap of 0.
    const Case cases[] = {{0, 0, true}, {0, 10, true}, {10, 10, true}, {11, 10, false},
                          {platform::k_manifest_cap, platform::k_manifest_cap, true},
                          {platform::k_manifest_cap + 1, platform::k_manifest_cap, false}};
    for (const Case& row : cases) {
        const fs::path file = temp / ("f" + std::to_string(row.size));
        const std::string bytes(row.size, 'x');
        test::file_write(file, bytes);
        auto got = platform::read_found_file(file, row.cap);
        if (row.read) {
            ASSERT_TRUE(got) << row.size << ": " << got.error();
            EXPECT_EQ(*got, bytes);
        } else {
            ASSERT_FALSE(got) << row.size;
            // A file that is too long gives an error and not its first bytes, so a caller cannot
            // mistake a cut file for a whole one.
            EXPECT_EQ(got.error(), "larger than " + std::to_string(row.cap) + " bytes");
        }
    }
}

TEST(ReadFoundFile, NothingButARegularFileIsOpenedAndNothingWaits) {
    test::TempFolder temp;
    // Nobody ever writes to this FIFO, so an ordinary blocking open for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    fs::create_directories(temp / "folder");
    test::file_write(temp / "real.json", "{}");
    fs::create_symlink("/dev/zero", temp / "zero");
    fs::create_symlink(temp / "real.json", temp / "link.json");
    fs::create_symlink(temp / "fifo", temp / "fifo-link");

    struct Case {
        std::string name;
        FoundLinks links;
        std::string reason;  // empty: read
    };
    // A refused link reports ELOOP even when it is a single link with no loop, which is what
    // open() gives under O_NOFOLLOW. When links are followed, the kind of the file at the end
    // decides: link.json is read, zero and fifo-link are not.
    const Case cases[] = {
        {"fifo", FoundLinks::Refuse, "not a regular file"},
        {"fifo", FoundLinks::Follow, "not a regular file"},
        {"folder", FoundLinks::Refuse, "not a regular file"},
        {"zero", FoundLinks::Refuse, k_loop},
        {"zero", FoundLinks::Follow, "not a regular file"},
        {"fifo-link", FoundLinks::Follow, "not a regular file"},
        {"link.json", FoundLinks::Refuse, k_loop},
        {"link.json", FoundLinks::Follow, ""},
        {"missing", FoundLinks::Refuse, "No such file or directory (os error 2)"},
    };
    for (const Case& row : cases) {
        const auto started = std::chrono::steady_clock::now();
        auto got = platform::read_found_file(temp / row.name, platform::k_manifest_cap, row.links);
        EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(std::chrono::milliseconds(500))) << row.name;
        if (row.reason.empty()) {
            ASSERT_TRUE(got) << row.name << ": " << got.error();
            EXPECT_EQ(*got, "{}");
        } else {
            ASSERT_FALSE(got) << row.name;
            EXPECT_EQ(got.error(), row.reason) << row.name;
        }
    }
    // The character device itself, named directly.
    EXPECT_EQ(platform::read_found_file("/dev/zero", 16, FoundLinks::Follow).error(), "not a regular file");
}

}  // namespace found_file_test
}  // namespace
