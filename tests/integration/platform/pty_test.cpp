// Programs on a real pseudo-terminal: the terminal and its size, the child's environment, program
// lookup, output up to its end, exit codes, and what a failed start leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/integration/pty_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;

namespace {
namespace pty_test {

// Collects the processes whose parent is this test process. The result is a set, so a snapshot
// taken before a start and one taken after it can be compared with a plain equality.
std::set<int> children_of_self() {
    std::set<int> children;
    for (const auto& [pid, info] : process_table())
        if (info.ppid == ::getpid())
            children.insert(pid);
    return children;
}

// The mode is set by chmod once the text is written, so the umask has no say in it: 0755 gives a
// program that can be run, 0644 one that is found but refused.
void script_write(const std::filesystem::path& path, std::string_view text, unsigned mode) {
    file_write(path, text);
    ::chmod(path.c_str(), mode);
}

// Ignored and blocked signals survive exec; the child must start with neither.
class SignalsDisturbed {
public:
    // Both old settings are kept for the destructor. The ignored action holds for the whole
    // process but the mask only for the calling thread, so the child has to be started from the
    // thread that built this object.
    SignalsDisturbed() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTERM, &ignore, &m_previous);
        sigset_t blocked;
        ::sigemptyset(&blocked);
        ::sigaddset(&blocked, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_previous_mask);
    }
    // The mask goes back first, while SIGTERM is still ignored: one that arrived while blocked is
    // then dropped. The other way round it would be delivered under the earlier action, which by
    // default ends the test process.
    ~SignalsDisturbed() {
        ::pthread_sigmask(SIG_SETMASK, &m_previous_mask, nullptr);
        ::sigaction(SIGTERM, &m_previous, nullptr);
    }

private:
    struct sigaction m_previous {};
    sigset_t m_previous_mask{};
};

TEST(PtySpawn, TerminalIsAPseudoTerminalOfTheGivenSize) {
    // Each `read` holds the script until the test sends a newline, so a resize is in place before
    // the next `stty size` looks at it.
    auto spawn = bash_spawn("tty; stty size; read; stty size; read; stty size");
    spawn.cols = 0;  // raised to 1 × 1
    spawn.rows = 0;
    auto child = pty_child_start(spawn);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_output("1 1\r\n")) << child->output();

    // Columns come first here, but stty prints rows first, so 100 by 40 is awaited as "40 100".
    ASSERT_TRUE(child->pty().resize(100, 40));
    ASSERT_EQ(child->pty().write("\n"), platform::PtyInput::Queued);
    ASSERT_TRUE(child->wait_for_output("40 100\r\n")) << child->output();

    // The caller decides what sizes make sense; the terminal takes 0 × 0.
    ASSERT_TRUE(child->pty().resize(0, 0));
    ASSERT_EQ(child->pty().write("\n"), platform::PtyInput::Queued);
    ASSERT_TRUE(child->wait_for_end());
    // The blank lines between the sizes are the terminal's echo of the two newlines written as
    // input, and each "\n" comes out as "\r\n".
    EXPECT_TRUE(std::regex_match(child->output(), std::regex("/dev/pts/[0-9]+\r\n1 1\r\n\r\n40 100\r\n\r\n0 0\r\n")))
        << child->output();
    EXPECT_EQ(child->wait_for_exit(), std::optional<int>(0));
}

// Under a job's holder the program still leads the terminal's session in the foreground.
TEST(PtySpawn, ProgramLeadsItsTerminalAndHearsResizes) {
    // The shell runs a trap only once its foreground command has ended, so the loop sleeps in
    // steps of 0.05 s to answer a resize soon. `tr -s` squeezes the padding of ps into single
    // spaces.
    auto child = pty_child_start(bash_spawn(
        "trap 'stty size' WINCH; ps -o sid=,tpgid= -p $$ | tr -s ' '; echo ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_output("ready")) << child->output();
    const std::string pid = std::to_string(child->pid());
    // The session id and the terminal's foreground group must both be the program's own pid: for
    // pid 4242 the output holds "4242 4242".
    EXPECT_NE(child->output().find(pid + " " + pid), std::string::npos) << child->output();
    ASSERT_TRUE(child->pty().resize(120, 33));
    EXPECT_TRUE(child->wait_for_output("33 120")) << child->output();
}

TEST(PtySpawn, EnvironmentIsExactlyTheGivenPairs) {
    EnvOverride parent_only("CORVANTA_PARENT_ONLY", "leaks");
    platform::PtySpawn spawn;
    spawn.program = "env";
    // One value holds a space and an equals sign and the other is empty, so splitting or dropping
    // either would show. The expected text takes PATH from the first pair and compares the order
    // as well.
    spawn.env = child_env({{"CORVANTA_SPACED", "a b=c"}, {"CORVANTA_EMPTY", ""}});
    spawn.cwd = std::filesystem::temp_directory_path().string();
    auto child = pty_child_start(spawn);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_end());
    EXPECT_EQ(child->output(), fmt::format("PATH={}\r\nCORVANTA_SPACED=a b=c\r\nCORVANTA_EMPTY=\r\n", spawn.env[0].second));
}

TEST(PtySpawn, ProgramIsLookedUpOnTheChildsPathAndGetsItsArguments) {
    TempFolder folder;
    const auto bin = folder / "bin";
    script_write(bin / "corvanta-probe", "#!/bin/sh\npwd -P\nprintf '%s\\n' \"$@\"\n", 0755);

    platform::PtySpawn spawn;
    spawn.program = "corvanta-probe";
    spawn.args = {"one two", "three"};
    spawn.env = {{"PATH", bin.string() + ":" + std::getenv("PATH")}};
    spawn.cwd = folder.path().string();
    auto probe = pty_child_start(spawn);
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->wait_for_end());
    // `pwd -P` prints the folder with symbolic links resolved, hence the canonical path. "one two"
    // staying on one line shows that arguments are not split at spaces.
    EXPECT_EQ(probe->output(), std::filesystem::canonical(folder.path()).string() + "\r\none two\r\nthree\r\n");

    // The program's own name is argv[0], as it was given, not the path it was found at.
    spawn.program = "cat";
    spawn.args = {"/proc/self/cmdline"};
    auto cat = pty_child_start(spawn);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(cat->wait_for_end());
    // The text has a zero byte after each argument. The array adds one of its own, so `sizeof` is
    // 24 and taking off 1 leaves the 23 bytes that the kernel reports.
    const char expected[] = "cat\0/proc/self/cmdline\0";
    EXPECT_EQ(cat->output(), std::string(expected, sizeof expected - 1));
}

TEST(PtySpawn, FailureNamesTheReasonAndLeavesNothingBehind) {
    TempFolder folder;
    script_write(folder / "not-runnable", "#!/bin/sh\nexit 0\n", 0644);
    script_write(folder / "parent-bin" / "corvanta-parent-only", "#!/bin/sh\nexit 0\n", 0755);
    // Copied before PATH is overridden below, so the cases get the PATH without the extra folder.
    const std::string real_path = std::getenv("PATH");
    // Only the child's PATH counts; this folder is on the parent's alone.
    EnvOverride parent_path("PATH", ((folder / "parent-bin").string() + ":" + real_path).c_str());

    struct Case {
        std::string program;
        std::string path;
        std::string cwd;
        std::string reason;
    };
    const std::string here = folder.path().string();
    const std::string not_found = "No such file or directory (os error 2)";
    const std::string denied = "Permission denied (os error 13)";
    // A file without the execute bit is refused both by its path and when found on PATH, even with
    // more folders left to search. A folder given as the program is refused too. In the last row
    // the program exists and the missing working folder is the reason.
    const std::vector<Case> cases = {
        {"corvanta-no-such-program", real_path, here, not_found},
        {"corvanta-parent-only", real_path, here, not_found},
        {(folder / "not-runnable").string(), real_path, here, denied},
        {"not-runnable", here + ":" + real_path, here, denied},
        {here, real_path, here, denied},
        {"bash", real_path, (folder / "missing").string(), not_found},
    };
    // Started directly and by a job's holder, which passes on the program's failure.
    auto job = platform::Job::create();
    ASSERT_TRUE(job);
    for (platform::Job* in_job : {static_cast<platform::Job*>(nullptr), job.get()}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(row.program + " in " + row.cwd + (in_job ? " in a job" : ""));
            // Both snapshots are taken after the job was created, so whatever the job itself holds
            // is in the baseline and only leftovers of this failed start make a difference.
            const auto descriptors = open_descriptors();
            const auto children = children_of_self();
            platform::PtySpawn spawn;
            spawn.program = row.program;
            spawn.env = {{"PATH", row.path}};
            spawn.cwd = row.cwd;
            auto started = platform::Pty::spawn(spawn, in_job);
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), fmt::format("could not start `{}` in `{}`: {}", row.program, row.cwd, row.reason));
            EXPECT_EQ(open_descriptors(), descriptors);
            EXPECT_EQ(children_of_self(), children);
        }
    }
}

TEST(PtySpawn, ChildHoldsOnlyItsTerminal) {
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);  // without close-on-exec, as some libraries leave theirs
    auto first = pty_child_start(bash_spawn("read"));
    ASSERT_TRUE(first);
    // The first terminal stays open during this check and the second start. Without close-on-exec
    // on its controlling side, the second child would inherit it.
    for (const auto& [fd, target] : open_descriptors()) {
        if (target == "/dev/ptmx") {
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
        }
    }

    // `$$` stays the shell's own pid inside `readlink`, so the descriptors listed are those of the
    // shell.
    auto second = pty_child_start(bash_spawn(R"(for f in /proc/$$/fd/*; do readlink "$f"; done)"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->wait_for_end());
    ::close(leaky[0]);
    ::close(leaky[1]);
    std::istringstream lines(second->output());
    int terminals = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        EXPECT_TRUE(line.starts_with("/dev/pts/")) << line;
        ++terminals;
    }
    // Standard input, output and error, all on the one terminal.
    EXPECT_EQ(terminals, 3);
}

TEST(PtyOutput, BytesArriveUnchangedAcrossSplitWrites) {
    // The last three bytes are one UTF-8 character cut by the pause, and 0xFF is never valid
    // UTF-8, so decoding or repairing text on the way would change the result.
    auto child = pty_child_start(bash_spawn(R"(printf '\xff\xe2\x82'; sleep 0.1; printf '\xac')"));
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_end());
    EXPECT_EQ(child->output(), "\xff\xe2\x82\xac");
}

TEST(PtyOutput, EndOfOutputComesAfterAllOutputAndTheExitCodeFollows) {
    SignalsDisturbed disturbed;
    struct Case {
        std::string script;
        std::string output;
        int code;
    };
    // A child ended by a signal reports 128 plus its number: 15 gives 143 and 9 gives 137. The
    // TERM row also needs the child to start without the disturbed settings, or the shell would
    // outlive its own signal.
    const std::vector<Case> cases = {
        {"head -c 200000 /dev/zero | tr '\\0' x; exit 3", std::string(200000, 'x'), 3},
        {"printf done", "done", 0},
        {"kill -TERM $$", "", 143},
        {"kill -KILL $$", "", 137},
    };
    const auto descriptors = open_descriptors();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.script);
        auto child = pty_child_start(bash_spawn(row.script));
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->wait_for_end());
        // The sizes are compared first and the contents only as true or false, so a failure does
        // not print 200000 characters.
        EXPECT_EQ(child->output().size(), row.output.size());
        EXPECT_TRUE(child->output() == row.output);
        EXPECT_EQ(child->wait_for_exit(), std::optional<int>(row.code));
    }
    EXPECT_EQ(open_descriptors(), descriptors);
}

// The line discipline hands over at most 4095 bytes a read; a burst must still leave the reader
// in large pieces (each one an event to the page), while a lone write is not held back.
TEST(PtyOutput, BurstArrivesInLargeReadsAndALoneWriteAtOnce) {
    // Must equal the byte count given to `head` in the script below, or the loop would stop early
    // or run into the lone write.
    constexpr std::size_t k_burst = 2000000;
    auto pty = platform::Pty::spawn(
        // The child stays well past the bound on the lone read, however far that stretches.
        bash_spawn("head -c 2000000 /dev/zero | tr '\\0' x; sleep 0.3; printf lone; sleep " +
                   std::to_string(test::ceiling(5s).count())));
    ASSERT_TRUE(pty) << pty.error();
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    std::size_t reads = 0;
    while (total < k_burst) {
        auto got = (*pty)->read(buffer);
        ASSERT_TRUE(got && *got > 0);
        total += *got;
        ++reads;
    }
    EXPECT_EQ(total, k_burst);
    // 2000000 / 4095 / 2 is 244 in whole numbers, so at most 243 reads pass, an average of over
    // 8000 bytes each.
    EXPECT_LT(reads, k_burst / 4095 / 2) << "reads of " << total / reads << " bytes on average";

    const auto asked = std::chrono::steady_clock::now();
    auto lone = (*pty)->read(buffer);
    ASSERT_TRUE(lone);
    EXPECT_EQ(std::string(buffer.data(), *lone), "lone");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, test::ceiling(2s)) << "the read waited for the child to end";
    ::kill(-(*pty)->pid(), SIGKILL);
    (*pty)->wait();
}

TEST(PtyInput, WriteDeliversEveryByte) {
    // Raw mode comes before "ready" because the input has no newline, and a terminal still
    // gathering lines would not pass on 100000 bytes of it. With echo off, the output is not mixed
    // with the input.
    auto child = pty_child_start(bash_spawn("stty raw -echo; echo ready; head -c 100000 | wc -c"));
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait_for_output("ready"));
    std::string input;
    for (int i = 0; i < 100000; ++i)
        input.push_back(static_cast<char>('a' + i % 26));
    // Queued only says the bytes were accepted. Delivery is shown by the script ending by itself,
    // since `head` waits until it has all 100000.
    ASSERT_EQ(child->pty().write(input), platform::PtyInput::Queued);
    ASSERT_TRUE(child->wait_for_end());
    EXPECT_NE(child->output().find("100000"), std::string::npos) << child->output();
    EXPECT_EQ(child->wait_for_exit(), std::optional<int>(0));
}

}  // namespace pty_test
}  // namespace
