// "crash.log" from real failures: each test forks a child that installs the hook and fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "host/log/crash_log.hpp"
#include "platform/base/crash.hpp"
#include "platform/base/thread.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using test::TempFolder;

namespace {
namespace crash_log_test {

// Lets a forked child install the crash hook and die, then judges the failure from outside by the
// wait status, the captured standard error and the crash.log on disk. run_failing_child does the
// fork and fills a ChildEnd, in which either the signal or the exit code is set and the other
// keeps its default. crash_log reads the file back, and expect_one_line matches the whole of it
// against a pattern whose literal parts have been through escaped. The child is needed because
// these failures end the process they happen in.
struct ChildEnd {
    int signal = 0;  // 0: exited normally
    int exit_code = -1;
    std::string stderr_text;
};

// The test framework catches exceptions of a test body; a failure that must reach std::terminate on
// this thread goes through here.
void run_uncaught(const std::function<void()>& fail) noexcept { fail(); }

// Runs `fail` in a child whose standard error goes to a file; app-data is `app_data`.
ChildEnd run_failing_child(const TempFolder& temp, const std::filesystem::path& app_data,
                           const std::function<void()>& fail) {
    const auto stderr_path = temp / "stderr.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        // Redirected before the hook is installed and the failure runs, so whatever either of them
        // prints lands in the file.
        const int fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        // No core files from deliberate crashes.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        host::crash_hook_install("0.7.4", app_data);
        // Only a failure that returns gets past this call. The _exit below then stops the child
        // from running on into the parent's test code, and the test sees signal 0.
        run_uncaught(fail);
        ::_exit(0);
    }
    // waitpid blocks until the child has ended, so both files are complete when they are read.
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildEnd end;
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exit_code = WEXITSTATUS(status);
    end.stderr_text = test::file_text(stderr_path).value_or("");
    return end;
}

std::string crash_log(const std::filesystem::path& app_data) {
    // A missing file yields a text that fits no expected line, so the failure message shows what
    // was wrong.
    return test::file_text(app_data / "crash.log").value_or("<no crash.log>");
}

// The second argument is a pattern, not plain text, so callers escape what is literal. regex_match
// has to cover the whole log, which makes a second record a failure.
void expect_one_line(const std::string& log, const std::string& after_seconds) {
    const std::regex line("^[0-9]+ " + after_seconds + "\n$");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
}

// Puts a backslash before each character that is special in a pattern: v0.7.4 becomes v0\.7\.4. In
// the replacement, $& stands for the matched character.
std::string escaped(std::string text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

TEST(CrashLog, UncaughtExceptionInNamedThreadWritesOneLineThenTheStandardReport) {
    TempFolder temp;
    const auto app_data = temp / "config" / "Corvanta";  // missing: the hook creates it
    const ChildEnd end = run_failing_child(temp, app_data, [] {
        std::thread([] {
            platform::thread_name_set("pty-read-7");
            // The exception leaves the thread's function, which calls std::terminate on that
            // thread, so the hook sees the name set above. The line feed and the carriage return
            // must each come out as one space, or the record would not stay on one line.
            throw std::runtime_error("first\nsecond\rthird");
        }).join();
    });
    EXPECT_EQ(end.signal, SIGABRT);
    // One line only: the abort that follows std::terminate is the same failure.
    expect_one_line(crash_log(app_data),
                    escaped("v0.7.4 thread=pty-read-7 at <unknown>:0:0: first second third"));
    // The hook has to pass control on to the library's own terminate handler, which prints this
    // report.
    EXPECT_NE(end.stderr_text.find("terminate called after throwing an instance of 'std::runtime_error'"),
              std::string::npos)
        << end.stderr_text;
    EXPECT_EQ(test::file_mode(app_data), 0700u);
    EXPECT_EQ(test::file_mode(app_data / "crash.log"), 0600u);
}

TEST(CrashLog, PayloadAndThreadNameRules) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string expected;
    };
    // Text is taken from a std::exception, a std::string or a C string; the int gets a fixed
    // sentence instead. The position is always the unknown one here, and a thread without a name
    // shows as "main" or "unnamed".
    const Case cases[] = {
        {"string payload", [] { throw std::string("a std::string"); },
         "thread=main at <unknown>:0:0: a std::string"},
        {"C text payload", [] { throw "a C string"; },
         "thread=main at <unknown>:0:0: a C string"},
        {"non-text payload", [] { throw 42; },
         "thread=main at <unknown>:0:0: panic with a non-string payload"},
        {"unnamed worker", [] { std::thread([] { throw std::logic_error("w"); }).join(); },
         "thread=unnamed at <unknown>:0:0: w"},
        {"terminate without exception", [] { std::terminate(); },
         "thread=main at <unknown>:0:0: std::terminate called without an active exception"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so the log can hold just that case's record.
        TempFolder temp;
        const ChildEnd end = run_failing_child(temp, temp.path(), c.fail);
        EXPECT_EQ(end.signal, SIGABRT) << c.name;
        // The prefix is already written as a pattern; only the expected text still needs escaping.
        expect_one_line(crash_log(temp.path()), "v0\\.7\\.4 " + escaped(c.expected));
    }
}

TEST(CrashLog, FatalSignalsAreRecordedAndStillEndTheProcessBySignal) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        int signal;
    };
    const Case cases[] = {
        // A real fault: the handler returns, the instruction faults again under the old action.
        {"SIGSEGV",
         [] {
             // Through a volatile address: a plain null store may be optimised away.
             volatile std::uintptr_t nowhere = 16;
             *reinterpret_cast<volatile int*>(nowhere) = 1;
         },
         SIGSEGV},
        // A sent signal has to be raised again.
        {"SIGBUS", [] { ::raise(SIGBUS); }, SIGBUS},
        {"SIGFPE", [] { ::kill(::getpid(), SIGFPE); }, SIGFPE},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        const ChildEnd end = run_failing_child(temp, temp.path(), [&] {
            // The name set here replaces "main", although the failure happens on the child's main
            // thread.
            platform::thread_name_set("worker");
            c.fail();
        });
        // Not SIGABRT: after the record is written, the original signal must still be what ends
        // the process.
        EXPECT_EQ(end.signal, c.signal) << c.name << ", exit code " << end.exit_code;
        expect_one_line(crash_log(temp.path()),
                        std::string("v0\\.7\\.4 thread=worker at <unknown>:0:0: fatal signal ") +
                            c.name);
    }
}

TEST(CrashLog, PanicRecordsTheCallersLocation) {
    TempFolder temp;
    // The panic call stands two lines below this one. Inserting or removing a line between them
    // means changing the 2.
    constexpr unsigned line = __LINE__ + 2;
    const ChildEnd end = run_failing_child(temp, temp.path(), [] {
        platform::panic("state record\nmissing");
    });
    EXPECT_EQ(end.signal, SIGABRT);
    const std::string log = crash_log(temp.path());
    // The column is left open, and the line feed in the message is expected as a space.
    expect_one_line(log, "v0\\.7\\.4 thread=main at " + escaped(__FILE__) + ":" +
                             std::to_string(line) + ":[0-9]+: state record missing");
    EXPECT_NE(end.stderr_text.find("panic at "), std::string::npos) << end.stderr_text;
}

TEST(CrashLog, LargerThanLimitStartsAfreshOtherwiseAppends) {
    // The limit is 262144 bytes, 256 KiB. A log of exactly that size is appended to; one byte more
    // and it starts again.
    for (const std::size_t size : {std::size_t{262144}, std::size_t{262145}}) {
        TempFolder temp;
        // size - 1 letters and one line feed make exactly size bytes.
        test::file_write(temp / "crash.log", std::string(size - 1, 'o') + "\n");
        const ChildEnd end =
            run_failing_child(temp, temp.path(), [] { throw std::runtime_error("big"); });
        EXPECT_EQ(end.signal, SIGABRT);
        const std::string log = crash_log(temp.path());
        const std::string line_end = "thread=main at <unknown>:0:0: big\n";
        EXPECT_TRUE(log.ends_with(line_end)) << size;
        if (size == 262144) {
            EXPECT_TRUE(log.starts_with(std::string(size - 1, 'o') + "\n"));
            // The old text is kept whole and one short record is added.
            EXPECT_LT(log.size(), size + 100);
        } else {
            // The line feed is cut off because expect_one_line adds its own.
            expect_one_line(log, escaped("v0.7.4 " + line_end.substr(0, line_end.size() - 1)));
        }
    }
}

TEST(CrashLog, UnwritableCrashLogDoesNotChangeTheProcessEnd) {
    TempFolder temp;
    // A directory under the log's name cannot be opened for writing, not even by root.
    std::filesystem::create_directory(temp / "crash.log");
    const ChildEnd end =
        run_failing_child(temp, temp.path(), [] { throw std::runtime_error("nowhere to write"); });
    EXPECT_EQ(end.signal, SIGABRT);
    // The standard report still has to appear although the record could not be written.
    EXPECT_NE(end.stderr_text.find("nowhere to write"), std::string::npos) << end.stderr_text;
}

}  // namespace crash_log_test
}  // namespace
