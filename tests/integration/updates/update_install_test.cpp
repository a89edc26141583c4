// The installer mode of the executable, run from a copy of the built program in a temporary
// install folder: it waits for the dashboard's process, checks the package's digest again,
// unpacks it beside the folder, swaps the two, and starts the new copy only when asked.
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/updates/manifest.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
namespace fs = std::filesystem;

namespace {
namespace update_install_test {

// Runs the real executable in its installer mode as a separate process and judges it by its exit
// code, its log and the folders it leaves. The fixture lays out an install folder holding a copy
// of the built program and an updates folder for the package, which a generated Python script
// writes entry by entry. Each install starts a process to act as the dashboard, waits for the
// installer's first log line, ends that process and then collects the installer's exit code. A
// marker file written by the packaged program shows whether the new copy was started.
fs::path built_program() {
    // The tests run from the build tree, where the executable lies in app/ beside tests/.
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "corvanta";
}

std::string sha256_of_file(const fs::path& path) {
    const std::string bytes = *test::file_text(path);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return core::sha256_hex(digest);
}

// The pointers borrow the caller's strings, which stay alive until the child has replaced itself.
// execv needs the closing null pointer. If it fails, the child leaves through _exit with 127, so
// it never goes on running the tests as a second copy.
pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits again when a signal interrupts the call. A process ended by a signal gives 128 plus its
// number, so SIGTERM, 15, gives 143 and cannot be mistaken for a plain exit with 0 or 1.
int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class UpdateInstall : public ::testing::Test {
protected:
    test::TempFolder temp;
    fs::path folder = temp / "Corvanta";
    fs::path updates = temp / "data" / "updates";
    // The installer's arguments carry the version only in this name; it reappears in the log line
    // and in the name of the unpacking folder.
    fs::path zip = updates / "Corvanta-Setup-0.7.5.zip";
    fs::path marker = temp / "started";

    void SetUp() override {
        ASSERT_TRUE(fs::exists(built_program())) << "build app/corvanta first";
        fs::create_directories(folder);
        fs::copy_file(built_program(), folder / "corvanta");
        // This file is in the old folder and in none of the packages, so its place afterwards
        // tells whether the swap happened.
        test::file_write(folder / "old-only", "from 0.7.4");
        fs::create_directories(updates);
    }

    // Entries as (name, text, mode); a mode of 0120777 makes a link whose target is the text.
    void package(const std::vector<std::tuple<std::string, std::string, unsigned>>& entries) {
        // Python's zipfile writes whatever names and modes it is given, including "../x" and
        // links, which the refusal cases need.
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        for (const auto& [name, text, mode] : entries) {
            // System 3 marks the entry as made on Unix, where the mode sits in the upper 16 bits
            // of the attributes. Octal 0100755 is written into the script as decimal 33261 and
            // shifted there.
            script += "i = zipfile.ZipInfo(" + quoted(name) + ")\ni.create_system = 3\ni.external_attr = " +
                      std::to_string(mode) + " << 16\nz.writestr(i, " + quoted(text) + ")\n";
        }
        script += "z.close()\n";
        test::file_write(temp / "pack.py", script);
        ASSERT_EQ(std::system(("python3 '" + (temp / "pack.py").string() + "' '" + zip.string() + "'").c_str()), 0);
    }
    // Makes a single-quoted Python literal. The packaged shell script contains quotes and line
    // breaks, and either one left raw would end the literal early.
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'' || c == '\\')
                out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "'";
    }
    // The script appends its own path, so the marker shows which copy ran, and a second start
    // would add a second line.
    std::string stub() const { return "#!/bin/sh\necho \"$0\" >> '" + marker.string() + "'\n"; }

    // Runs the installer for a dashboard that is still running, then lets that process end.
    int install(const std::string& digest, bool relaunch) {
        const pid_t dashboard = spawn({"/bin/sleep", "30"});
        std::vector<std::string> arguments{(folder / "corvanta").string(), "--install-update", zip.string(), digest,
                                           std::to_string(dashboard)};
        if (relaunch)
            arguments.push_back("--relaunch");
        const pid_t installer = spawn(arguments);
        // It writes its first log line, then waits: nothing may change while the dashboard runs.
        const auto deadline = std::chrono::steady_clock::now() + test::ceiling(std::chrono::seconds(10));
        // The installer runs on its own time, so the log is polled; a deadline keeps a silent
        // installer from hanging the test here.
        while (log().find("installing 0.7.5") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(log().find("installing 0.7.5"), std::string::npos);
        EXPECT_TRUE(fs::exists(folder / "old-only"));
        ::kill(dashboard, SIGTERM);
        // A killed child keeps its process number until its parent waits for it, so it must be
        // collected before the installer, which is watching that number, is waited for.
        wait_exit(dashboard);
        return wait_exit(installer);
    }
    // A log that does not exist yet reads as empty, which lets the polling start before the
    // installer has written.
    std::string log() const { return test::file_text(updates / "install.log").value_or(""); }
};

TEST_F(UpdateInstall, SwapsTheFolderAndStartsTheNewCopyOnlyWhenAsked) {
    package({{"corvanta", stub(), 0100755}, {"resources/", "", 040755}, {"resources/notes.txt", "new", 0100644}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(install(sha256_of_file(zip), true), 0) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(std::chrono::seconds(10)));
    EXPECT_EQ(test::file_text(folder / "resources/notes.txt"), "new");
    EXPECT_FALSE(fs::exists(folder / "old-only"));
    // The old folder is kept whole under the name ".previous", while the unpacking folder is gone
    // because it became the install folder.
    EXPECT_EQ(test::file_text(fs::path(folder.string() + ".previous") / "old-only"), "from 0.7.4");
    EXPECT_FALSE(fs::exists(folder.string() + ".update-0.7.5"));
    // Exactly one line with the final path: the program was started once, and from the install
    // folder rather than from where it was unpacked.
    EXPECT_EQ(test::file_text(marker), (folder / "corvanta").string() + "\n");
    struct stat info{};
    ASSERT_EQ(::stat((folder / "corvanta").c_str(), &info), 0);
    // The permissions come from the package entries, so the program stays executable and the notes
    // do not become so.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((folder / "resources/notes.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(UpdateInstall, APlainExitReplacesWithoutStarting) {
    package({{"corvanta", stub(), 0100755}});
    EXPECT_EQ(install(sha256_of_file(zip), false), 0) << log();
    EXPECT_EQ(test::file_text(folder / "corvanta"), stub());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(UpdateInstall, RefusedPackagesReplaceNothing) {
    struct Case {
        std::vector<std::tuple<std::string, std::string, unsigned>> entries;
        bool append_byte;
        std::string logged;
    };
    const std::string mismatch =
        "the update installer would not start: the staged update no longer matches its signed digest";
    // Only the first package is altered after its digest was taken. The other five match their
    // digests, so they must be refused for what they contain. In "a/../../x" the first ".."
    // cancels "a" and the second climbs out, although the name starts harmlessly.
    const Case cases[] = {
        {{{"corvanta", stub(), 0100755}}, true, mismatch},
        {{{"corvanta", stub(), 0100755}, {"../x", "escape", 0100644}}, false, "\"../x\" would land outside"},
        {{{"corvanta", stub(), 0100755}, {"/abs", "escape", 0100644}}, false, "\"/abs\" would land outside"},
        {{{"corvanta", stub(), 0100755}, {"a/../../x", "escape", 0100644}}, false, "would land outside"},
        {{{"corvanta", stub(), 0100755}, {"link", "/etc/passwd", 0120777}}, false, "\"link\" is a link"},
        {{{"readme", "no program", 0100644}}, false, "holds no corvanta program"},
    };
    for (const auto& item : cases) {
        fs::remove(zip);
        package(item.entries);
        // Taken before the extra byte is appended, so the installer receives the digest of the
        // package as it was.
        const std::string digest = sha256_of_file(zip);
        if (item.append_byte) {
            std::ofstream out(zip, std::ios::binary | std::ios::app);
            out << 'x';
        }
        // Relaunch is asked for in these cases too, so the missing marker below shows that a
        // refusal starts nothing.
        EXPECT_EQ(install(digest, true), 1) << item.logged;
        EXPECT_NE(log().find(item.logged), std::string::npos) << log();
        EXPECT_EQ(test::file_text(folder / "old-only"), "from 0.7.4") << item.logged;
        // The cases share one install folder, so each relies on the one before it having left the
        // program and old-only untouched.
        EXPECT_EQ(sha256_of_file(folder / "corvanta"), sha256_of_file(built_program()));
        EXPECT_FALSE(fs::exists(folder.string() + ".previous"));
        EXPECT_FALSE(fs::exists(folder.string() + ".update-0.7.5"));
        // This is where "../x" would land if it were unpacked into a folder beside the install
        // folder.
        EXPECT_FALSE(fs::exists(temp / "x"));
        EXPECT_FALSE(fs::exists(marker));
    }
}

}  // namespace update_install_test
}  // namespace
