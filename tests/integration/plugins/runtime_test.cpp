// The plugin runtime against the real corvanta-plugins and against stand-in programs that the tests
// write and name in CORVANTA_LUNE: the start and its failures, loading through the registry, a
// command's round trip, the stop, the poll's give-up after a kill, and the token kept off every
// command line.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/plugins/supervisor_channel.hpp"
#include "host/log/log.hpp"
#include "host/plugins/loading.hpp"
#include "host/plugins/runtime.hpp"
#include "host/plugins/tool_calls.hpp"
#include "platform/process/job.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
using namespace std::chrono_literals;
using core::Json;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {
namespace runtime_test {

using Clock = std::chrono::steady_clock;

// The tests copy plugins out of these source folders into a temporary one, so what they add or
// break never touches the fixtures.
const fs::path k_fixtures = fs::path(CORVANTA_SOURCE_DIR) / "tests/fixtures/plugins/runtime";
const fs::path k_clock = fs::path(CORVANTA_SOURCE_DIR) / "tests/fixtures/plugins/capabilities/my-clock";

// Signal 0 sends nothing and only asks whether the pid exists. Other errors, such as a lack of
// permission, mean that it does. A process that has ended but is not yet reaped still exists, so
// this turns true only after the reaping.
bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Waits for the kernel to let the pid go; a killed process is reaped by whoever waits for it.
bool process_ends_within(int pid, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    // The pid is looked at before the clock, so a process that is already gone counts even with a
    // limit of zero.
    while (!process_gone(pid)) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Every process's command line, as its arguments joined.
std::vector<std::string> command_lines() {
    std::vector<std::string> lines;
    std::error_code error;
    // With an error code, a /proc that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the folders whose names are all digits belong to processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this read, and is then passed over.
        if (auto text = file_text(entry.path() / "cmdline"))
            lines.push_back(*text);
    }
    return lines;
}

std::vector<std::string> arguments_of(int pid) {
    std::vector<std::string> args;
    const auto text = file_text("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    // Each argument ends in a NUL. For a, NUL, b, NUL the loop takes a from 0 and b from 2, then
    // stops at 4, so the last NUL adds no empty argument. Without a final NUL, the rest of the
    // text is the last argument.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return args;
}

// The test thread starts coroutines on m_io, which two threads run, and waits for their futures.
// Blocking jobs go to m_blocking. What a runtime announces is stored with its time in m_events
// under m_lock, and waiting helpers are woken. One fixture may hold several runtimes, which share
// that list and are stopped together at the end.
class PluginRuntimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As a subreaper, this process adopts descendants whose parent has ended and so can wait
        // for them.
        platform::job_subreaper_enable();
        host::log_init("info", "1");
    }

    // The work guard exists before the threads start; without it run() would return at once for
    // lack of work. The threads start in the body, when all members are ready to be used.
    PluginRuntimeTest() : m_work(asio::make_work_guard(m_io)), m_lune("CORVANTA_LUNE", CORVANTA_PLUGINS_PROGRAM) {
        for (int i = 0; i < 2; ++i)
            m_threads.emplace_back([this] { m_io.run(); });
    }

    // The order matters: stopping a runtime is a coroutine and needs the m_io threads, so they may
    // end only after it. The event callback uses this fixture, which is another reason to stop the
    // runtimes first.
    ~PluginRuntimeTest() override {
        // Runtimes that a test has already stopped are stopped again here, which announces nothing
        // more.
        for (auto& runtime : m_runtimes)
            run(host::supervisor_stop(runtime));
        m_work.reset();
        m_io.stop();
        for (auto& thread : m_threads)
            thread.join();
        m_blocking.join();
    }

    std::shared_ptr<host::PluginRuntime> runtime_make(const fs::path& installed) {
        // Blocking jobs run in their own pool, so they do not hold up the two threads that drive
        // the coroutines.
        host::BlockingRun blocking = [this](std::function<void()> job) { asio::post(m_blocking, std::move(job)); };
        auto runtime = std::make_shared<host::PluginRuntime>(
            m_io.get_executor(), std::move(blocking), m_children, m_resources.path(), installed, nullptr,
            [this](Json event) {
                std::lock_guard guard(m_lock);
                // The time is taken on arrival, so a test thread that wakes late does not distort
                // a measured delay.
                m_events.push_back({Clock::now(), std::move(event)});
                m_arrived.notify_all();
            });
        // The fixture keeps every runtime so that the destructor can stop it, even when a test
        // returns early.
        m_runtimes.push_back(runtime);
        return runtime;
    }

    template <typename T>
    std::future<T> spawn(asio::awaitable<T> work) {
        // Unlike run, this returns at once, which lets a test have two calls under way or stop the
        // runtime during one.
        return asio::co_spawn(m_io, std::move(work), asio::use_future);
    }

    template <typename T>
    T run(asio::awaitable<T> work) {
        // This blocks the caller and passes on an exception from the coroutine. It belongs on the
        // test thread: on an m_io thread it would occupy one of the two threads that have to
        // finish the work.
        return asio::co_spawn(m_io, std::move(work), asio::use_future).get();
    }

    // A command's outcome; co_spawn wants a result it can make empty.
    core::Result<Json> command(std::shared_ptr<host::PluginRuntime> runtime, Json sent) {
        using Outcome = std::optional<core::Result<Json>>;
        // The lambda captures nothing and takes its arguments by value, because a coroutine keeps
        // its parameters but not the captures of a lambda that is gone.
        auto wrapped = [](std::shared_ptr<host::PluginRuntime> runtime, Json sent) -> asio::awaitable<Outcome> {
            auto sending = host::supervisor_cmd(std::move(runtime), std::move(sent));
            co_return co_await std::move(sending);
        };
        // The coroutine has no other way to finish than with a filled optional or an exception, so
        // the value is there once run returns.
        return *run(wrapped(std::move(runtime), std::move(sent)));
    }

    std::vector<Json> events() {
        // The lock is held only for the copy, so a test can look through the events while new ones
        // keep arriving.
        std::lock_guard guard(m_lock);
        std::vector<Json> copy;
        for (const auto& [at, event] : m_events)
            copy.push_back(event);
        return copy;
    }

    std::vector<Json> events_of(std::string_view type) {
        std::vector<Json> found;
        // An event without a type reads as the empty string and matches no real type. The order of
        // arrival is kept.
        for (auto& event : events())
            if (event.value("type", "") == type)
                found.push_back(std::move(event));
        return found;
    }

    // When the first event equal to `wanted` arrived, or nothing within `limit`.
    std::optional<Clock::time_point> event_wait(const Json& wanted, std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        std::optional<Clock::time_point> at;
        // The condition is checked before the first wait and goes through the whole list, so an
        // event that came before this call is found as well.
        m_arrived.wait_for(guard, limit, [&] {
            for (const auto& [when, event] : m_events)
                if (event == wanted)
                    at = when;
            return at.has_value();
        });
        return at;
    }

    // The first event for which `wanted` holds, waited for up to `limit`.
    std::optional<Json> event_where(const std::function<bool(const Json&)>& wanted, std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        std::optional<Json> found;
        // `wanted` runs with m_lock held, so it must not call events() or another helper that
        // takes the lock. Events from before the call count too.
        m_arrived.wait_for(guard, limit, [&] {
            for (const auto& [when, event] : m_events)
                if (wanted(event)) {
                    found = event;
                    return true;
                }
            return false;
        });
        return found;
    }

    std::optional<Json> patch_text_where(const std::function<bool(const std::string&)>& wanted) {
        auto patch = event_where(
            [&](const Json& event) {
                // The type is tested first, because only a patch is sure to have the "patches"
                // member that the const lookup needs.
                return event.value("type", "") == "patch" && event["patches"].is_object() &&
                       wanted(event["patches"].value("text", ""));
            },
            ceiling(5s));
        return patch ? std::optional<Json>(patch->at("patches").at("text")) : std::nullopt;
    }

    std::size_t ticks_logged() {
        std::size_t count = 0;
        for (const auto& event : events_of("log"))
            count += event.value("message", "").starts_with("tick ");
        return count;
    }

    // A program that answers --version with `version` and otherwise runs `body` (sh).
    std::string stand_in(std::string_view name, std::string_view version, std::string_view body) {
        const fs::path path = m_resources / std::string(name);
        // The pid file is written only after the version check, so its existence tells whether the
        // program was started for its real run. A body that uses exec keeps the shell's pid, so
        // the file names the process that stays. The version stands in single quotes and may not
        // contain one.
        file_write(path, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" + std::string(version) +
                             "'; exit 0; fi\necho $$ > \"" + pid_file(name).string() + "\"\n" +
                             std::string(body) + "\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    fs::path pid_file(std::string_view name) const { return m_resources / (std::string(name) + ".pid"); }

    int stand_in_pid(std::string_view name) const {
        // Without a file the pid is 0, which kill takes as the caller's own process group. That
        // group exists, so process_gone is false and a wait for its end fails instead of passing
        // by mistake.
        return std::stoi(file_text(pid_file(name)).value_or("0"));
    }

    TempFolder m_resources;
    TempFolder m_installed;

private:
    // Declared before the members that use it, and therefore destroyed after them.
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    asio::thread_pool m_blocking{2};
    std::vector<std::thread> m_threads;
    std::shared_ptr<host::ChildWaiter> m_children = std::make_shared<host::ChildWaiter>();
    EnvOverride m_lune;
    std::vector<std::shared_ptr<host::PluginRuntime>> m_runtimes;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    // Guarded by m_lock, since either m_io thread may add to it while the test thread reads.
    std::vector<std::pair<Clock::time_point, Json>> m_events;
};

TEST_F(PluginRuntimeTest, LoadsDrawsAnswersAndStopsTheRealSupervisor) {
    fs::copy(k_fixtures / "installed", m_installed.path(), fs::copy_options::recursive);
    // A plugin whose main file is no UTF-8 fails on its own; the other still loads.
    file_write(m_installed / "broken/plugin.json",
               R"({"id": "broken", "name": "Broken", "version": "1.0.0", "main": "init.luau", "apiVersion": 1,
                  "slot": "topbar"})");
    // The byte FF occurs in no valid UTF-8 text.
    file_write(m_installed / "broken/init.luau", "corvanta.render({ kind = \"label\", text = \"\xff\" })");
    auto runtime = runtime_make(m_installed.path());

    // This scans the plugins, starts the supervisor and loads them, whereas supervisor_start
    // brings up the supervisor alone.
    auto started = run(host::runtime_start(runtime));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(runtime->alive);
    // The pid is noted now because it is needed after the stop, to check that the process is gone.
    const int pid = runtime->supervisor->child->pid();

    // The mount is announced before the load is sent, so it comes before what the load drew; the
    // plugin that could not be read is never mounted.
    const auto sent = events();
    // Each event becomes its type, a space and the plugin id. The supervisor's event has no id,
    // which leaves the space at its end.
    std::vector<std::string> types;
    for (const auto& event : sent)
        types.push_back(event["type"].get<std::string>() + " " + event.value("pluginId", ""));
    EXPECT_EQ(types, (std::vector<std::string>{"supervisor ", "failed broken", "mounted counter", "render counter",
                                                "timers counter"}));
    EXPECT_EQ(sent[0], (Json{{"type", "supervisor"}, {"alive", true}}));
    EXPECT_EQ(events_of("failed"),
              (std::vector<Json>{{{"type", "failed"}, {"pluginId", "broken"},
                                  {"error", "could not read " + (m_installed / "broken/init.luau").string() +
                                                ": it is not valid UTF-8"}}}));
    EXPECT_EQ(events_of("mounted"),
              (std::vector<Json>{{{"type", "mounted"}, {"pluginId", "counter"}, {"slot", "topbar"}, {"order", 3.0}}}));
    const auto renders = events_of("render");
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0]["pluginId"], "counter");
    {
        // The registry may change on the m_io threads, so it is read under its lock even here.
        std::lock_guard guard(runtime->registry_lock);
        const auto& counter = runtime->registry.at("counter");
        EXPECT_TRUE(counter.loaded);
        ASSERT_TRUE(counter.mount && counter.mount->tree);
        EXPECT_EQ((*counter.mount->tree)["children"][0]["text"], "0 clicks");
        const auto& broken = runtime->registry.at("broken");
        EXPECT_FALSE(broken.loaded);
        EXPECT_FALSE(broken.mount);
    }

    // The answer's data comes back, and the patch it carried was handled before it.
    auto pressed = command(runtime, core::action_command("counter", Json{{"id", "bump"}, {"value", nullptr}}));
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(*pressed, (Json{{"clicks", 1}}));
    // No wait is needed: the patch is handled before the answer, so it is in the list once the
    // command has returned.
    const auto patches = events_of("patch");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["patches"]["text"], "1 clicks");
    // The supervisor's own refusal text reaches the caller unchanged.
    auto refused = command(runtime, core::action_command("nobody", nullptr));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "plugin \"nobody\" is not loaded");

    // The token went by the environment: the command line ends in "-", and no process shows it.
    const std::string token = runtime->supervisor->token;
    // The length is checked first, because an empty token would be found in every command line and
    // a short one could be there by chance.
    ASSERT_EQ(token.size(), 48u);
    const auto args = arguments_of(pid);
    // The five are the program, run, the resources folder, one argument that is not pinned here,
    // and the dash.
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[1], "run");
    EXPECT_EQ(args[2], m_resources.path().string());
    EXPECT_EQ(args[4], "-");
    for (const auto& line : command_lines())
        EXPECT_EQ(line.find(token), std::string::npos) << line;

    run(host::supervisor_stop(runtime));
    // There is no polling here: the stop returns only after the child has ended and been reaped.
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(runtime->alive);
    EXPECT_EQ(events().back(), (Json{{"type", "supervisor"}, {"alive", false}, {"why", nullptr}}));
    {
        std::lock_guard guard(runtime->registry_lock);
        // The entries stay in the registry after a stop. Only their loaded mark and their mount
        // are cleared.
        for (const auto& [id, entry] : runtime->registry) {
            EXPECT_FALSE(entry.loaded) << id;
            EXPECT_FALSE(entry.mount) << id;
        }
    }
    auto after = command(runtime, core::action_command("counter", nullptr));
    ASSERT_FALSE(after);
    // A command after the stop fails at once with this text instead of waiting for an answer.
    EXPECT_EQ(after.error(), "plugins are not running");

    // A second stop has nothing to announce.
    const auto announced = events().size();
    run(host::supervisor_stop(runtime));
    EXPECT_EQ(events().size(), announced);
}

TEST_F(PluginRuntimeTest, TwoStartsAtOnceMakeOneSupervisor) {
    // The folder holds no plugin, yet the supervisor starts, since supervisor_start does not ask
    // whether one is enabled.
    auto runtime = runtime_make(m_installed.path());
    auto first = spawn(host::supervisor_start(runtime));
    auto second = spawn(host::supervisor_start(runtime));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // Both calls succeed, but one process was started and announced: the later call shares the
    // start of the first.
    EXPECT_EQ(runtime->generation, 1u);
    EXPECT_EQ(events_of("supervisor").size(), 1u);
}

TEST_F(PluginRuntimeTest, NoEnabledPluginStartsNoSupervisor) {
    file_write(m_installed / "off/plugin.json", R"({"id": "off", "name": "Off", "version": "1.0.0", "main": "init.luau",
        "apiVersion": 1, "slot": "topbar", "defaultEnabled": false})");
    file_write(m_installed / "off/init.luau", "");
    // Enabled, but its manifest is refused: no reason to start either.
    file_write(m_installed / "refused/plugin.json", R"({"id": "other"})");
    auto runtime = runtime_make(m_installed.path());
    // Having nothing to run is a success and not an error. No process is made and no event sent.
    EXPECT_TRUE(run(host::runtime_start(runtime)));
    EXPECT_FALSE(runtime->alive);
    EXPECT_FALSE(runtime->supervisor);
    EXPECT_TRUE(events().empty());
}

// Each stand-in's start fails with its own text, and nothing of the attempt is left running.
TEST_F(PluginRuntimeTest, StandInsFailTheStartWithTheirTexts) {
    struct Case {
        const char* name;
        const char* version;
        const char* body;
        std::string error;
        bool ran;  // got as far as its own run
    };
    // Version 0.9.4 is below 0.10 only when compared number by number, as text "9" would sort
    // after "1". The chatty program does print a port, but its first line of output is not the
    // expected one and ends the start. Port 0 counts as no port.
    const Case cases[] = {
        {"old", "Lune 0.9.4", "sleep 30",
         "lune 0.9.4 is too old for plugins — 0.10 or newer is required, because its HTTP server stops answering "
         "after a few dozen requests. Run \"make build\" to fetch a supported one, or point CORVANTA_LUNE at it.",
         false},
        {"nameless", "lune dev", "sleep 30", "could not read a version out of \"lune dev\"", false},
        {"chatty", "corvanta-plugins 1.0.0",
         "printf 'warming up\\n\\n   \\n' >&2\necho 'starting up'\necho '{\"port\":4000}'\nexec sleep 30",
         "the plugin supervisor said something unexpected: starting up", true},
        {"quitter", "1.0.0", "exit 0", "the plugin supervisor exited before it was ready", true},
        {"portless", "1.0.0", "echo '{\"port\":0}'\nexec sleep 30", "the plugin supervisor did not name a port", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RingMark mark;
        EnvOverride lune("CORVANTA_LUNE", stand_in(c.name, c.version, c.body).c_str());
        auto runtime = runtime_make(m_installed.path());
        // Calling supervisor_start directly gives the bare error. Storing and announcing a failure
        // is left to runtime_start, which the last part of this test uses.
        const auto started = run(host::supervisor_start(runtime));
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), c.error);
        EXPECT_FALSE(runtime->alive);
        EXPECT_FALSE(runtime->supervisor);
        // The old and nameless programs are refused on their version answer alone, so their real
        // run never begins.
        EXPECT_EQ(fs::exists(pid_file(c.name)), c.ran);
        if (c.ran) {
            // The bodies that sleep would last 30 seconds, far beyond this limit, so their end
            // within it shows that the failed start killed them.
            EXPECT_TRUE(process_ends_within(stand_in_pid(c.name), ceiling(2s)));
        }
        if (std::string_view(c.name) == "chatty") {
            // Its error output reached the log, blank lines left out.
            for (int i = 0; i < ceiling(2000ms) / 20ms && mark.lines_with({"[plugins] warming up"}).empty(); ++i)
                std::this_thread::sleep_for(20ms);
            EXPECT_EQ(mark.lines_with({"[plugins] warming up"}).size(), 1u);
            // Three lines went to the error output: the text, an empty one and one of spaces. Just
            // one of them is logged.
            EXPECT_EQ(mark.lines_with({"[plugins]"}).size(), 1u);
        }
    }
    // A failed start announces nothing by itself, and a stop after it has nothing to say either.
    EXPECT_TRUE(events().empty());

    const std::string missing = (m_resources / "not-there").string();
    EnvOverride lune("CORVANTA_LUNE", missing.c_str());
    auto runtime = runtime_make(m_installed.path());
    // A plugin has to be installed here, because without an enabled one runtime_start succeeds and
    // never looks for the program.
    fs::copy(k_fixtures / "installed", m_installed.path(), fs::copy_options::recursive);
    const auto started = run(host::runtime_start(runtime));
    const std::string text =
        "lune not found. Run \"make build\", or set CORVANTA_LUNE to its path (looked for \"" + missing + "\").";
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), text);
    // The runtime's start stores the failure and announces it.
    EXPECT_EQ(host::supervisor_failure(*runtime), text);
    EXPECT_EQ(events(), (std::vector<Json>{{{"type", "supervisor"}, {"alive", false}, {"why", text}}}));
    run(host::supervisor_stop(runtime));
    // The failure was announced once by the start. The stop finds nothing running and adds no
    // event.
    EXPECT_EQ(events().size(), 1u);
}

// Slow: the whole ready-line deadline passes.
TEST_F(PluginRuntimeTest, SilentSupervisorTimesOutAndIsKilledSlow) {
    EnvOverride lune("CORVANTA_LUNE", stand_in("silent", "1.0.0", "exec sleep 300").c_str());
    auto runtime = runtime_make(m_installed.path());
    const auto begun = Clock::now();
    const auto started = run(host::supervisor_start(runtime));
    const auto took = Clock::now() - begun;
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "the plugin supervisor did not start in time");
    // The deadline is 20 seconds. The lower bound shows that the start waited for it and did not
    // fail early for another reason.
    EXPECT_GT(took, 19s);
    EXPECT_LT(took, 20s + ceiling(1s));
    // The start returned only after the silent process was killed and reaped, so a single look is
    // enough.
    EXPECT_TRUE(process_gone(stand_in_pid("silent")));
}

TEST_F(PluginRuntimeTest, KilledSupervisorIsGivenUpOnOnce) {
    fs::copy(k_fixtures / "installed", m_installed.path(), fs::copy_options::recursive);
    auto runtime = runtime_make(m_installed.path());
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    const int pid = runtime->supervisor->child->pid();

    RingMark mark;
    // The time is taken before the signal, so the measured delay cannot come out too short.
    const auto killed = Clock::now();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const Json down{{"type", "supervisor"}, {"alive", false}, {"why", nullptr}};
    const auto at = event_wait(down, ceiling(6s));
    ASSERT_TRUE(at);
    // The end of the process is not acted on at once: the runtime gives up only after about three
    // seconds without an answer. The lower bound would catch a give-up that came too soon.
    EXPECT_GE(*at - killed, 2500ms);
    EXPECT_LE(*at - killed, 3s + ceiling(1s));
    EXPECT_EQ(mark.lines_with({"the plugin supervisor stopped answering"}).size(), 1u);
    EXPECT_FALSE(runtime->alive);
    {
        std::lock_guard guard(runtime->registry_lock);
        EXPECT_FALSE(runtime->registry.at("counter").loaded);
    }
    // No second give-up follows, and a start after it brings plugins back.
    std::this_thread::sleep_for(1s);
    std::size_t downs = 0;
    // The comparison adds 1 for each event equal to `down`, so a repeated give-up would make the
    // count 2.
    for (const auto& event : events())
        downs += event == down;
    EXPECT_EQ(downs, 1u);
    // The same runtime object is started again. Nothing left from the killed supervisor may stand
    // in the way of the new one.
    ASSERT_TRUE(run(host::runtime_start(runtime)));
    std::lock_guard guard(runtime->registry_lock);
    EXPECT_TRUE(runtime->registry.at("counter").loaded);
}

// Requests, timers and agents' tool calls between the real supervisor and the host's handling.
TEST_F(PluginRuntimeTest, RequestsTimersAndToolCallsGoBothWays) {
    fs::copy(k_clock, m_installed / "my-clock", fs::copy_options::recursive);
    auto runtime = runtime_make(m_installed.path());
    std::mutex opened_lock;
    std::vector<std::string> opened;
    // This is set before the start, so that every address a plugin opens lands in the list. It is
    // called from another thread, hence the lock.
    runtime->capabilities->open = [&](std::string url) {
        std::lock_guard guard(opened_lock);
        opened.push_back(std::move(url));
    };
    ASSERT_TRUE(run(host::runtime_start(runtime)));

    // A capability's answer resumes the handler that asked: three random bytes, six digits.
    ASSERT_TRUE(command(runtime, core::action_command("my-clock", Json{{"id", "roll"}})));
    // The handler goes on only after the capability has answered, so the patch can follow the
    // command's own answer and has to be waited for. Three bytes make six digits, two for each.
    const auto rolled = patch_text_where([](const std::string& text) { return text != "ready"; });
    ASSERT_TRUE(rolled);
    EXPECT_EQ(rolled->get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos) << *rolled;
    EXPECT_EQ(rolled->get<std::string>().size(), 6u);

    // `open` checks the manifest's hosts, then the once-a-second throttle, then hands the address on.
    const auto open_answers = [&](const std::string& url, const std::string& answer) {
        // The command only hands the address to the plugin. Whether it was opened shows in the
        // text that the plugin draws afterwards.
        EXPECT_TRUE(command(runtime, core::action_command("my-clock", Json{{"id", "open"}, {"value", url}})));
        return patch_text_where([&](const std::string& text) { return text == answer; }).has_value();
    };
    EXPECT_TRUE(open_answers("https://example.com/a", "opened https://example.com/a"));
    EXPECT_TRUE(open_answers("https://example.com/b", "open: too soon after the last one"));
    // This comes within a second of the first as well, yet the answer is about the host, so hosts
    // are checked before the throttle. It also shows that listing example.com does not cover
    // sub.example.com.
    EXPECT_TRUE(open_answers("https://sub.example.com/", "open: sub.example.com is not in this plugin's manifest"));
    {
        std::lock_guard guard(opened_lock);
        // Only the first address reached the opener. Both refusals came before it was called.
        EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a"}));
    }
    // The permission is tested before anything else.
    ASSERT_TRUE(command(runtime, core::action_command("my-clock", Json{{"id", "media"}})));
    EXPECT_TRUE(patch_text_where([](const std::string& text) {
        return text == "media: this plugin's manifest does not ask for it";
    }));

    // The quarter-second timer ticks.
    const auto third = event_where([](const Json& event) { return event.value("message", "") == "tick 3"; }, ceiling(5s));
    ASSERT_TRUE(third);

    // Agents' tools: a value, the plugin's failure, an unknown name.
    const auto pong = run(host::plugin_tool_run(runtime, Json{{"name", "my_clock_ping"}, {"arguments", {{"say", "hi"}}}}));
    // Agents see the tool as my_clock_ping: the dash of the id my-clock becomes an underscore and
    // the tool's own name follows.
    EXPECT_EQ(pong["ok"], true) << pong;
    EXPECT_EQ(pong["value"]["pong"], "hi");
    // The event for tick 3 has been seen by now, so the plugin must have counted at least three.
    EXPECT_GE(pong["value"]["ticks"].get<int>(), 3);
    // The plugin's own failure text is passed on without any addition, and the call is valid
    // without arguments.
    EXPECT_EQ(run(host::plugin_tool_run(runtime, Json{{"name", "my_clock_explode"}})),
              (Json{{"ok", false}, {"error", "no paint left"}}));
    EXPECT_EQ(run(host::plugin_tool_run(runtime, Json{{"name", "nope"}})),
              (Json{{"ok", false}, {"error", "no plugin publishes a tool called nope"}}));
    // A call past its limit is given up on with the tool's name.
    EXPECT_EQ(run(host::plugin_tool_run(runtime, Json{{"name", "my_clock_slow"}}, 300ms)),
              (Json{{"ok", false}, {"error", "slow did not finish within 180s"}}));

    // Loading the plugin again ends the timer of the first load: the ticks go on at one rate.
    ASSERT_TRUE(run(host::plugin_dispose(runtime, "my-clock")));
    // Ticks from the first load that are still on their way arrive during this pause and are not
    // counted.
    std::this_thread::sleep_for(300ms);
    const auto before = ticks_logged();
    std::this_thread::sleep_for(1s);
    // One timer at a quarter of a second gives four ticks in a second, or five at the edges. With
    // the first load's timer still running there would be about eight.
    EXPECT_LE(ticks_logged() - before, 5u);

    // A stop answers a call still waiting at once.
    auto waiting = spawn(host::plugin_tool_run(runtime, Json{{"name", "my_clock_slow"}}));
    ASSERT_TRUE(event_where([](const Json& event) { return event.value("type", "") == "log"; }, ceiling(1s)));
    for (int i = 0; i < ceiling(2000ms) / 10ms; ++i) {
        {
            // The inner braces release the lock before the sleep, so that the call can be entered
            // in the meantime.
            std::lock_guard guard(runtime->tool_calls_lock);
            // The stop should meet a call that is already waiting. A count of exactly one also
            // needs the call given up on above to have been removed.
            if (runtime->tool_calls.size() == 1)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    run(host::supervisor_stop(runtime));
    // The future is checked before get(), which would otherwise block. Two seconds are far below
    // the tool's own limit, so it is the stop that ended the call.
    ASSERT_EQ(waiting.wait_for(ceiling(2s)), std::future_status::ready);
    // The text names the plugin by its real id and the tool by its bare name, not by the joined
    // name that agents use.
    EXPECT_EQ(waiting.get(), (Json{{"ok", false}, {"error", "my-clock stopped while slow was still running"}}));
}

}  // namespace runtime_test
}  // namespace
