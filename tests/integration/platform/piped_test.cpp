// Children on three pipes, directly and under a job's holder: the streams reach the program and
// nothing else holds them, exits and signals are told apart, and a job ends what left with setsid.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/process/piped.hpp"
#include "tests/integration/pty_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;

namespace {
namespace piped_test {

// Starts small shell scripts on three pipes and checks what passes through them, what the exit
// reads as and which descriptors stay open. Most tests run twice, once with the program started
// directly and once inside a job, and must give the same answers both ways. A test takes the
// stream ends out of the child, feeds or closes the input, reads the outputs to their end and then
// waits for the exit. The last test checks that ending a job reaches a process in another session.
platform::PipedSpawn sh_spawn(const std::string& script) {
    platform::PipedSpawn spawn;
    spawn.program = "/bin/sh";
    spawn.args = {"-c", script};
    spawn.env = child_env();
    spawn.cwd = std::filesystem::temp_directory_path().string();
    return spawn;
}

// Returns once no process holds the writing end any more, and blocks until then; several tests
// rely on that to find stray holders. A failed read ends the loop just like the end of the stream,
// with the text gathered so far.
std::string read_all(platform::PipeReader& reader) {
    std::string text;
    char buffer[4096];
    for (;;) {
        auto got = reader.read(buffer);
        if (!got || *got == 0)
            return text;
        text.append(buffer, *got);
    }
}

// A pipe may take only part of the bytes, so the written prefix is dropped and the rest tried
// again. ASSERT needs a void function and leaves only this helper, not the calling test.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        ASSERT_GT(put, 0);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

enum class Held { Direct, InJob };

class PipedTest : public ::testing::TestWithParam<Held> {
protected:
    static void SetUpTestSuite() { platform::job_subreaper_enable(); }

    // Uses EXPECT because gtest's ASSERT cannot return from a function with a result. A failed
    // start gives null, so tests check the child before using it.
    std::unique_ptr<platform::PipedChild> start(const platform::PipedSpawn& spawn) {
        if (GetParam() == Held::InJob) {
            m_job = platform::Job::create();
            EXPECT_TRUE(m_job) << "no holder beside the test executable";
        }
        auto child = platform::PipedChild::spawn(spawn, m_job.get());
        EXPECT_TRUE(child) << child.error();
        return child ? std::move(*child) : nullptr;
    }

    // Stays null for a direct start. As a member of the fixture it outlives the child, which is a
    // local of the test body.
    std::unique_ptr<platform::Job> m_job;
};

TEST_P(PipedTest, StreamsReachTheProgramAndItsEndIsReported) {
    auto child = start(sh_spawn("read line; echo \"out:$line\"; echo \"err:$line\" >&2; pwd; exit 3"));
    ASSERT_TRUE(child);
    const int input = child->input_take();
    ASSERT_GE(input, 0);
    // The descriptor is handed over once: from then on the test owns it and has to close it, and
    // asking again gives -1.
    EXPECT_EQ(child->input_take(), -1);
    write_all(input, "hello\n");
    ::close(input);
    auto output = child->output_take();
    auto errors = child->errors_take();
    ASSERT_TRUE(output && errors);
    std::string err;
    // Both outputs are drained at the same time, since a program that fills one pipe while the
    // other is being read would stall. The join must come before err is looked at.
    std::thread error_reader([&] { err = read_all(*errors); });
    const std::string out = read_all(*output);
    error_reader.join();
    EXPECT_EQ(out, "out:hello\n" + std::filesystem::temp_directory_path().string() + "\n");
    EXPECT_EQ(err, "err:hello\n");
    EXPECT_EQ(child->wait(), std::optional<int>(3));
}

TEST_P(PipedTest, SignalExitReadsAs128PlusTheSignal) {
    auto child = start(sh_spawn("kill -TERM $$"));
    ASSERT_TRUE(child);
    // SIGTERM is 15, so this reads 143, as a shell would report it.
    EXPECT_EQ(child->wait(), std::optional<int>(128 + SIGTERM));
}

// The output ends when the program lets go of it, although the program (and its holder) run on.
TEST_P(PipedTest, NothingButTheProgramHoldsItsPipes) {
    // The shell closes both its outputs and then waits for input. The reads below can end before
    // that input is sent only if no other process kept a copy of the writing ends.
    auto child = start(sh_spawn("exec >&- 2>&-; read line"));
    ASSERT_TRUE(child);
    auto output = child->output_take();
    auto errors = child->errors_take();
    EXPECT_EQ(read_all(*output), "");
    EXPECT_EQ(read_all(*errors), "");
    const int input = child->input_take();
    // The newline matters: read returns 0 for a complete line but fails at the end of input
    // without one, and its status becomes the script's.
    write_all(input, "done\n");
    ::close(input);
    EXPECT_EQ(child->wait(), std::optional<int>(0));
}

TEST_P(PipedTest, NoDescriptorIsLeftOrPassedOn) {
    const auto before = open_descriptors();
    {
        // The child's own descriptors: its three streams and nothing of this process.
        auto child = start(sh_spawn("ls /proc/self/fd"));
        ASSERT_TRUE(child);
        ::close(child->input_take());
        auto output = child->output_take();
        auto errors = child->errors_take();
        EXPECT_EQ(read_all(*output), "0\n1\n2\n3\n");  // 3 is ls's own listing
        EXPECT_EQ(child->wait(), std::optional<int>(0));
        // The job belongs to the fixture and would outlast this block, so it is dropped by hand
        // before descriptors are compared again.
        m_job.reset();
    }
    EXPECT_EQ(open_descriptors(), before);
}

// Far more than a pipe holds: an error stream nobody read would stop the program before its output.
TEST_P(PipedTest, DiscardedErrorsNeverHoldTheProgramUp) {
    platform::PipedSpawn spawn = sh_spawn("head -c 1048576 /dev/zero >&2; echo done");
    spawn.errors_discarded = true;
    auto child = start(spawn);
    ASSERT_TRUE(child);
    ::close(child->input_take());
    // With errors discarded there is no stream to hand out, so null is the proper answer here and
    // not a failure.
    EXPECT_EQ(child->errors_take(), nullptr);
    auto output = child->output_take();
    EXPECT_EQ(read_all(*output), "done\n");
    EXPECT_EQ(child->wait(), std::optional<int>(0));
}

TEST_P(PipedTest, MissingProgramIsRefusedWithTheSystemsReason) {
    platform::PipedSpawn spawn = sh_spawn("");
    spawn.program = "/nonexistent/claude";
    if (GetParam() == Held::InJob)
        m_job = platform::Job::create();
    // Spawns without start(), which would count the refusal as a test failure. Both ways must
    // report the failed exec from spawn itself and not as an exit code later.
    auto child = platform::PipedChild::spawn(spawn, m_job.get());
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "could not start /nonexistent/claude (No such file or directory (os error 2))");
}

INSTANTIATE_TEST_SUITE_P(DirectAndHeld, PipedTest, ::testing::Values(Held::Direct, Held::InJob));

TEST(PipedJobTest, TerminateEndsWhatLeftWithSetsid) {
    platform::job_subreaper_enable();
    const std::string seconds = std::to_string(800000 + ::getpid() % 100000);
    // Linux shows a command line with a zero byte after each argument. The duration comes from the
    // process id (123456 gives 823456), so this sleep can be told from others on the machine.
    const std::string cmdline = "sleep" + std::string(1, '\0') + seconds + std::string(1, '\0');
    auto sleeps = [&] {
        int count = 0;
        for (const auto& [pid, info] : process_table())
            count += info.cmdline == cmdline;
        return count;
    };
    auto job = platform::Job::create();
    ASSERT_TRUE(job);
    // The sleep moves to a session of its own and lets go of the pipes. The echo tells the test
    // that setsid has returned, and cat then keeps the direct child alive, waiting on its input.
    auto child = platform::PipedChild::spawn(sh_spawn("setsid -f sleep " + seconds + " </dev/null >/dev/null 2>&1; echo left; exec cat"),
                                             job.get());
    ASSERT_TRUE(child) << child.error();
    auto output = (*child)->output_take();
    char buffer[16];
    auto got = output->read(buffer);
    ASSERT_TRUE(got && *got > 0);
    // setsid may return before its child has become sleep, so the test polls until the command
    // line appears. Ending the job earlier could pass without proving anything.
    ASSERT_TRUE(eventually([&] { return sleeps() == 1; }));
    job->terminate();
    EXPECT_EQ((*child)->wait(), std::optional<int>(128 + SIGKILL));
    EXPECT_TRUE(eventually([&] { return sleeps() == 0; }));
}

}  // namespace piped_test
}  // namespace
