// Sealing against a real key file in a temporary local data folder.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/seal/seal.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using platform::SealedBlob;

namespace {
namespace seal_test {

// Copies the text byte for byte with no terminating zero added, so the results of `unseal` can be
// compared with it directly.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Members are built in the order they are declared, so `local` has to stay above `variable`, whose
// initializer reads its path. Teardown runs the other way round, and the override goes before the
// folder it points at.
class Seal : public ::testing::Test {
protected:
    test::TempFolder local;
    test::EnvOverride variable{"LOCALAPPDATA", local.path().c_str()};
    // Builds the path and creates nothing, so a test can use it to check that no key exists yet.
    std::filesystem::path key_path() const { return local / "Corvanta" / "seal.key"; }
};

TEST_F(Seal, BlobOpensOnlyForItsPurposeKeyAndBytes) {
    const auto secret = bytes_of("token: s3cr3t\n");
    auto blob = platform::seal(secret, platform::k_seal_mcp);
    ASSERT_TRUE(blob);
    EXPECT_EQ(platform::unseal(*blob, platform::k_seal_mcp), secret);
    EXPECT_FALSE(platform::unseal(*blob, platform::k_seal_plugins));
    EXPECT_FALSE(platform::unseal(*blob, "mc"));

    // Flips the lowest bit of one byte per turn, from the first offset to the last, so a part of
    // the blob left out of the check would show up. EXPECT keeps the loop going and names each
    // offset that still opened.
    for (std::size_t at = 0; at < blob->size(); ++at) {
        SealedBlob flipped = *blob;
        flipped[at] ^= 0x01;
        EXPECT_FALSE(platform::unseal(flipped, platform::k_seal_mcp)) << "byte " << at;
    }
    // The 40-byte case needs a blob of at least 40 bytes, as the iterator range would otherwise
    // run past its end.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{40}, blob->size() - 1}) {
        SealedBlob shortened(blob->begin(), blob->begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(platform::unseal(shortened, platform::k_seal_mcp)) << length << " bytes";
    }
    // An empty secret still gives a blob that opens.
    auto empty = platform::seal({}, platform::k_seal_probe);
    ASSERT_TRUE(empty);
    // Comparing with an empty vector tells a secret that opened to nothing apart from a refusal,
    // which carries no value.
    EXPECT_EQ(platform::unseal(*empty, platform::k_seal_probe), std::vector<std::uint8_t>{});

    // Another user's key (another local data folder) cannot open it.
    test::TempFolder elsewhere;
    test::EnvOverride moved("LOCALAPPDATA", elsewhere.path().c_str());
    // Sealing here first puts a key in the new folder. Without it the refusal below could come
    // from a missing key instead of a different one.
    ASSERT_TRUE(platform::seal_probe());
    EXPECT_FALSE(platform::unseal(*blob, platform::k_seal_mcp));
}

TEST_F(Seal, KeyIsPrivateAndOnlySealingMakesIt) {
    // Sixty-four equal bytes that `seal` did not produce, tried before any key exists. Opening
    // must fail without making a key as a side effect.
    const SealedBlob foreign(64, 0x01);
    EXPECT_FALSE(platform::unseal(foreign, platform::k_seal_mcp));
    EXPECT_FALSE(std::filesystem::exists(key_path()));

    ASSERT_TRUE(platform::seal_probe());
    struct stat key {}, folder {};
    ASSERT_EQ(::stat(key_path().c_str(), &key), 0);
    ASSERT_EQ(::stat(key_path().parent_path().c_str(), &folder), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file type that `st_mode` also holds.
    EXPECT_EQ(key.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(key.st_size, 32);
    // Nothing but the key is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(key_path().parent_path()))
        names.push_back(entry.path().filename().string());
    // The iterator skips "." and "..", so a temporary file left over from writing the key would
    // appear here as a second name.
    EXPECT_EQ(names, std::vector<std::string>{"seal.key"});
}

TEST_F(Seal, KeyFileOfWrongModeOrSizeRefusesAndStays) {
    // Each case breaks one rule and keeps the other: a wrong mode comes with the right 32 bytes, a
    // wrong size with the right mode 0600.
    struct Case {
        const char* what;
        std::string bytes;
        unsigned mode;
    };
    const Case cases[] = {
        {"readable by others", std::string(32, 'k'), 0644},
        {"writable by the group", std::string(32, 'k'), 0620},
        {"short", std::string(31, 'k'), 0600},
        {"long", std::string(33, 'k'), 0600},
        {"empty", std::string(), 0600},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(key_path().parent_path());
        std::filesystem::create_directories(key_path().parent_path());
        // Owner-only access on the folder leaves the key file as the one thing that can cause the
        // refusal.
        std::filesystem::permissions(key_path().parent_path(), std::filesystem::perms::owner_all);
        test::file_write(key_path(), c.bytes);
        // Unlike the mode given when a file is created, chmod is not narrowed by the umask, so the
        // file gets exactly the mode of the case.
        ASSERT_EQ(::chmod(key_path().c_str(), c.mode), 0);
        EXPECT_FALSE(platform::seal_probe()) << c.what;
        // A refused key must keep its bytes and its mode. Writing a new one in its place would
        // leave blobs sealed with the old key unopenable.
        EXPECT_EQ(test::file_text(key_path()), c.bytes) << c.what;
        struct stat after {};
        ASSERT_EQ(::stat(key_path().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what;
    }

    // A link in the key's place is refused too, and not followed to be replaced.
    std::filesystem::remove(key_path());
    // The target has the right size and mode, so the link itself is all there is to refuse.
    const auto target = local / "elsewhere.key";
    test::file_write(target, std::string(32, 'k'));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink(target, key_path());
    EXPECT_FALSE(platform::seal_probe());
    EXPECT_TRUE(std::filesystem::is_symlink(key_path()));

    // So is a key in a folder others may write to.
    std::filesystem::remove(key_path());
    // With the link gone, this makes a proper key in a proper folder, and the folder's mode is
    // then the only thing changed before the last check.
    ASSERT_TRUE(platform::seal_probe());
    ASSERT_EQ(::chmod(key_path().parent_path().c_str(), 0777), 0);
    EXPECT_FALSE(platform::seal_probe());
}

// Processes that seal first at the same moment must agree on one key, or some of their blobs
// could never be opened again.
TEST_F(Seal, ProcessesSealingFirstAtOnceShareOneKey) {
    // The race may not show in a single try, so it is run twelve times, each from a state without
    // a key.
    constexpr int k_rounds = 12;
    constexpr int k_processes = 4;
    for (int round = 0; round < k_rounds; ++round) {
        std::filesystem::remove_all(local / "Corvanta");
        std::filesystem::remove_all(local / "blobs");
        std::filesystem::create_directories(local / "blobs");
        // The pipe is a starting gate. Nothing is written to it; a child's read returns once every
        // write end is closed, so each child must first close the copy it inherited or it would
        // wait for itself.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int index = 0; index < k_processes; ++index) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char ignored;
                // End of file gives 0 and ends the loop, while an interrupted read gives -1 and is
                // tried again.
                while (::read(gate[0], &ignored, 1) < 0) {
                }
                const auto plain = bytes_of("secret " + std::to_string(index));
                auto blob = platform::seal(plain, platform::k_seal_plugins);
                // `_exit` skips destructors and exit handlers, so a child does not tear down the
                // fixture or run the rest of the test program as a second copy.
                if (!blob)
                    ::_exit(1);
                test::file_write(local / "blobs" / std::to_string(index),
                                 std::string(blob->begin(), blob->end()));
                ::_exit(0);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);  // lets every child go at once
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        // The parent opens all four blobs with the one key left on disk. A child that sealed with
        // a key later overwritten fails here, even though it exited with 0.
        for (int index = 0; index < k_processes; ++index) {
            auto text = test::file_text(local / "blobs" / std::to_string(index));
            ASSERT_TRUE(text);
            const SealedBlob blob(text->begin(), text->end());
            EXPECT_EQ(platform::unseal(blob, platform::k_seal_plugins), bytes_of("secret " + std::to_string(index)))
                << "round " << round << ", process " << index;
        }
        // Processes that lost the race must not leave their own files beside the key.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(local / "Corvanta"))
            ++entries;
        EXPECT_EQ(entries, 1u) << "round " << round;
    }
}

}  // namespace seal_test
}  // namespace
