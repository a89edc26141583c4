// notify_show against a real notification server: python-dbusmock's notification daemon on a
// private session bus records what was sent and plays the user's click back.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/commands/notify.hpp"
#include "app/watch_route.hpp"
#include "host/log/log.hpp"
#include "platform/process/process.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace notify_test {

// One emit_to_window call. The payload is kept parsed, so comparing two of them does not depend on
// how the JSON text was written.
struct Sent {
    std::string window;
    std::string event;
    Json payload;
    bool operator==(const Sent&) const = default;
};

// Records what the command and the click ask of the windows; any thread.
class RecordingShell : public platform::Shell {
public:
    // Guards the containers below; `changed` is notified after each entry added to one of the
    // lists.
    std::mutex lock;
    std::condition_variable changed;
    // The windows that exist for the command. A test erases a label to stand for a window the user
    // has closed.
    std::set<std::string> open{"main", "popout-1", "popout-2"};
    std::vector<std::string> raised;
    std::vector<std::string> flashed;
    std::vector<Sent> sent;

    template <typename Done>
    bool wait_until(Done done) {
        // `done` is called with the lock held, so it reads the fields directly and must not lock
        // again. On timeout the result is whatever `done` returns then.
        std::unique_lock guard(lock);
        return changed.wait_for(guard, test::ceiling(10s), done);
    }

    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string& label) const override {
        // The method is const and the mutex is not mutable, hence the cast.
        std::lock_guard guard(const_cast<std::mutex&>(lock));
        return open.count(label) > 0;
    }
    void window_raise(const std::string& label) override { note(raised, label); }
    void window_flash(const std::string& label) override { note(flashed, label); }
    std::vector<std::string> window_labels() const override { return {open.begin(), open.end()}; }
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    void emit_to_window(const std::string& label, const std::string& event, const std::string& payload) override {
        std::lock_guard guard(lock);
        sent.push_back({label, event, Json::parse(payload)});
        changed.notify_all();
    }
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    void emit_all(const std::string&, const std::string&) override {}
    // The work runs on the thread that posts it, which need not be the test's own; this is why the
    // records are locked.
    void post(std::function<void()> work) override { work(); }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void asset_scope_allow(const std::string&) override {}

private:
    // The list arrives by reference and is first touched under the lock, so callers pass it
    // without locking.
    void note(std::vector<std::string>& list, const std::string& label) {
        std::lock_guard guard(lock);
        list.push_back(label);
        changed.notify_all();
    }
};

// Starts a program and returns its pid, or -1 when fork fails. execv does not search PATH, so
// argv[0] has to be a full path. A program that cannot be started ends with status 127, which the
// parent sees only through its effects. `out_fd`, if given, becomes the program's standard output.
pid_t program_start(std::vector<std::string> argv, int out_fd = -1) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (out_fd >= 0)
            ::dup2(out_fd, 1);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        // execv finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void program_end(pid_t& pid) {
    // Lets a pid that was never started, or already ended, pass without effect. It also keeps -1
    // and 0 from kill, where they mean every process it may signal and the caller's own process
    // group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Marks the child as reaped, so a second call does nothing and cannot hit a reused pid.
    pid = -1;
}

class NotifyShow : public ::testing::Test {
protected:
    // One private bus for the whole run: the process keeps its first session connection.
    static void SetUpTestSuite() {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // The daemon prints its address on descriptor 1, which program_start has made the write
        // end of the pipe.
        bus = program_start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, out[1]);
        ::close(out[1]);
        std::string address;
        char c;
        // Reads byte by byte up to the newline. The parent has closed its own write end, so if the
        // daemon dies the read reports the end of the pipe instead of blocking.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        // Empty when the daemon could not start: its exit closes the pipe before a byte arrives.
        ASSERT_FALSE(address.empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // The shared session connection would end this process when the bus goes at the end; it
        // stays shared only while someone holds it, so the suite keeps it.
        session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_TRUE(session);
        g_dbus_connection_set_exit_on_close(session, FALSE);
    }
    static void TearDownTestSuite() { program_end(bus); }

    NotifyShow() {
        host::log_init("info", "1");
        app.state = std::make_shared<app::State>();
        auto owned = std::make_unique<RecordingShell>();
        shell = owned.get();
        app.shell = std::move(owned);
        // The events get the raw pointer; app.shell remains the owner.
        app.events.attach(shell);
        app.runtime = std::make_unique<app::Runtime>();
    }
    // Runs after each test, with or without a server. The next test thus gets a new one with an
    // empty call record and ids that start at 1 again, as the click calls expect.
    ~NotifyShow() override { program_end(server); }

    void server_start() {
        // The original descriptor closes on exec, but the copy dup2 makes on descriptor 1 does not
        // carry that flag and stays open in the server.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        server = program_start({"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"}, quiet);
        ::close(quiet);
        // `gdbus wait` returns once the name has an owner. Without it the first notification could
        // be sent before the mock is on the bus. Its own limit of 20s is below the 30s given to
        // the process, so it normally reports the failure itself.
        auto waited = platform::process_run(
            {"gdbus",
             {"wait", "--session", "--timeout", std::to_string(test::ceiling(20s).count()),
              "org.freedesktop.Notifications"},
             std::nullopt},
            test::ceiling(30s));
        ASSERT_TRUE(waited && waited->exit_code == 0);
    }

    // Each call returns a new reference to the shared connection, which the caller has to release.
    GDBusConnection* connection() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

    // Calls a method of the mock's control interface and waits up to 10000 ms. A floating `args`
    // is consumed by the call. The caller owns the reply and must unref it; on failure, which
    // includes a reply of another type than `reply_type`, the result is null and the test is
    // marked failed.
    GVariant* mock_call(const char* method, GVariant* args, const char* reply_type) {
        GDBusConnection* bus_connection = connection();
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
            method, args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        EXPECT_TRUE(reply) << (error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(bus_connection);
        return reply;
    }

    // (app name, summary, body, desktop-entry hint) of every Notify the server took.
    std::vector<std::vector<std::string>> notified() {
        std::vector<std::vector<std::string>> all;
        // Each logged call is a tuple of a timestamp, the method name and an array of variants
        // with the arguments.
        GVariant* reply = mock_call("GetCalls", nullptr, "(a(tsav))");
        if (!reply)
            return all;
        GVariantIter* calls = nullptr;
        g_variant_get(reply, "(a(tsav))", &calls);
        guint64 when;
        const char* method;
        GVariantIter* args;
        // "&s" lends the method name from the reply, so it is not freed. `args` is a new iterator
        // on each pass and is freed at the end of the body.
        while (g_variant_iter_next(calls, "(t&sav)", &when, &method, &args)) {
            if (std::string(method) == "Notify") {
                std::vector<GVariant*> values;
                // Each element is a variant box: the inner value is kept with a reference of its
                // own, and the box is released at once.
                for (GVariant* value; (value = g_variant_iter_next_value(args));)
                    values.push_back(g_variant_get_variant(value)), g_variant_unref(value);
                // Notify takes the application name at 0, the summary at 3, the body at 4 and the
                // hints at 6.
                std::vector<std::string> row{g_variant_get_string(values[0], nullptr),
                                             g_variant_get_string(values[3], nullptr),
                                             g_variant_get_string(values[4], nullptr)};
                const char* entry = nullptr;
                // `entry` points into values[6], so it is copied into the row before the values
                // are released below. A missing hint gives an empty string.
                row.push_back(g_variant_lookup(values[6], "desktop-entry", "&s", &entry) ? entry : "");
                all.push_back(std::move(row));
                for (GVariant* value : values)
                    g_variant_unref(value);
            }
            g_variant_iter_free(args);
        }
        g_variant_iter_free(calls);
        g_variant_unref(reply);
        return all;
    }

    // Makes the server send ActionInvoked with the notification's id and the action key "default",
    // as it would when the user clicks the notification itself. Ids follow the order of showing:
    // the first notification is 1.
    void click(guint32 id) {
        GVariantBuilder values;
        g_variant_builder_init(&values, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&values, "v", g_variant_new_uint32(id));
        g_variant_builder_add(&values, "v", g_variant_new_string("default"));
        GVariant* reply = mock_call("EmitSignal",
                                    g_variant_new("(sssav)", "org.freedesktop.Notifications", "ActionInvoked", "us", &values),
                                    "()");
        if (reply)
            g_variant_unref(reply);
    }

    // Runs notify_show as a coroutine on the runtime and blocks the test thread until it has a
    // result. A failed result marks the test and yields a null Json.
    Json show(const std::string& window, Json payload) {
        auto answered = std::make_shared<std::promise<core::Result<Json>>>();
        auto future = answered->get_future();
        // Without captures on purpose: the coroutine outlives the call that starts it, and
        // parameters are kept in its frame while captures stay in the lambda object.
        auto body = [](app::Application& application, app::CommandCall call,
                       std::shared_ptr<std::promise<core::Result<Json>>> out) -> boost::asio::awaitable<void> {
            out->set_value(co_await app::notify_show(application, call));
        };
        boost::asio::co_spawn(
            app.runtime->io(),
            body(app, app::CommandCall{"notify_show", Json{{"payload", std::move(payload)}}, window, platform::PageReply(nullptr)},
                 answered),
            boost::asio::detached);
        EXPECT_EQ(future.wait_for(test::ceiling(30s)), std::future_status::ready);
        auto result = future.get();
        EXPECT_TRUE(result) << result.error();
        return result ? *result : Json();
    }

    static inline pid_t bus = -1;
    static inline GDBusConnection* session = nullptr;
    pid_t server = -1;
    app::Application app;
    RecordingShell* shell = nullptr;
};

TEST_F(NotifyShow, ServerGetsEscapedTextsAndEachClickReachesOnlyItsWindow) {
    server_start();
    // The title is passed on as it is, while the body has its markup characters escaped: `&`
    // becomes `&amp;` and `<b>` becomes `&lt;b&gt;`.
    EXPECT_EQ(show("popout-1", Json{{"title", "Bell <i>"}, {"body", "npm & <b>done</b>"}, {"tag", 42}}), Json(true));
    // A payload that is no object still notifies, with the title "Corvanta", an empty body and a
    // null tag.
    EXPECT_EQ(show("main", Json("just a string")), Json(true));
    // A title that is a number counts as absent, so the fallback title is used.
    EXPECT_EQ(show("popout-2", Json{{"title", 5}, {"tag", "t-2"}}), Json(true));
    // D-Bus strings must be valid UTF-8 without NUL. The byte \xff becomes the replacement
    // character EF BF BD, and the NUL is dropped, so "a\0b" arrives as "ab". The length 3 keeps
    // std::string from stopping at the NUL.
    EXPECT_EQ(show("main", Json{{"title", "bad \xff"}, {"body", std::string("a\0b", 3)}, {"tag", {{"id", "t4"}}}}),
              Json(true));
    const std::vector<std::vector<std::string>> expected = {
        {"Corvanta", "Bell <i>", "npm &amp; &lt;b&gt;done&lt;/b&gt;", "com.quv.corvanta"},
        {"Corvanta", "Corvanta", "", "com.quv.corvanta"},
        {"Corvanta", "Corvanta", "", "com.quv.corvanta"},
        {"Corvanta", "bad \xEF\xBF\xBD", "ab", "com.quv.corvanta"},
    };
    EXPECT_EQ(notified(), expected);
    {
        std::lock_guard guard(shell->lock);
        // Showing a notification flashes its window at once; raising it and sending the event wait
        // for the click.
        EXPECT_EQ(shell->flashed, (std::vector<std::string>{"popout-1", "main", "popout-2", "main"}));
        EXPECT_TRUE(shell->raised.empty());
        EXPECT_TRUE(shell->sent.empty());
        shell->open.erase("popout-2");  // closed before its notification is clicked
    }

    // Clicks 1, 2 and 4 act and yield the three events expected below. Click 3 belongs to the
    // closed popout-2 and must raise nothing, not even "main".
    click(1);
    click(3);
    click(2);
    click(1);  // a second click on the same notification does nothing more
    click(4);
    // The click with a visible effect comes last, so an effect of click 3 or of the repeated click
    // 1 would already be in the lists. Waiting for the event alone is enough because the window is
    // raised before its event is sent.
    ASSERT_TRUE(shell->wait_until([&] { return shell->sent.size() >= 3; }));
    std::lock_guard guard(shell->lock);
    EXPECT_EQ(shell->raised, (std::vector<std::string>{"popout-1", "main", "main"}));
    EXPECT_EQ(shell->sent, (std::vector<Sent>{{"popout-1", "notify:activate", Json{{"tag", 42}}},
                                              {"main", "notify:activate", Json{{"tag", nullptr}}},
                                              {"main", "notify:activate", Json{{"tag", {{"id", "t4"}}}}}}));
}

// server_start is not called, so no one owns the notification name. The command still resolves,
// with false, and leaves one warning.
TEST_F(NotifyShow, WithoutServerAnswersFalseAndWarns) {
    test::RingMark mark;
    EXPECT_EQ(show("main", Json{{"title", "t"}, {"body", "b"}}), Json(false));
    EXPECT_EQ(mark.lines_with({"Corvanta::commands::notify", "a notification could not be raised: "}).size(), 1u);
    std::lock_guard guard(shell->lock);
    // The window is not flashed for a notification that was not shown.
    EXPECT_TRUE(shell->flashed.empty());
}

TEST_F(NotifyShow, APluginNoticeNamesItsPluginAndItsClickRaisesMain) {
    server_start();
    // The first two have no usable title: one lacks it, the other holds a number. The third is of
    // another type and must raise no notification.
    const Json untitled{{"type", "notify"}, {"pluginId", "lint"}, {"body", "3 <warnings>"}};
    const Json numbered{{"type", "notify"}, {"pluginId", "p2"}, {"title", 5}};
    const Json progress{{"type", "progress"}, {"pluginId", "p3"}};
    for (const Json& event : {untitled, numbered, progress})
        app::plugin_event_route(app, event);
    {
        std::lock_guard guard(shell->lock);
        // All three reach the main window unchanged, whether or not they also notify.
        EXPECT_EQ(shell->sent, (std::vector<Sent>{{"main", "plugins:event", untitled},
                                                  {"main", "plugins:event", numbered},
                                                  {"main", "plugins:event", progress}}));
    }
    // Notifications leave one by one from a thread of their own: once a later one is up, both are.
    EXPECT_EQ(show("popout-1", Json{{"title", "after"}}), Json(true));
    // The plugin's id stands in for the title and is also added to the body on a line of its own,
    // which leaves "\np2" where the body is empty. A notification for "p3" would show up between
    // the second and the third row.
    EXPECT_EQ(notified(), (std::vector<std::vector<std::string>>{
                              {"Corvanta", "lint", "3 &lt;warnings&gt;\nlint", "com.quv.corvanta"},
                              {"Corvanta", "p2", "\np2", "com.quv.corvanta"},
                              {"Corvanta", "after", "", "com.quv.corvanta"}}));
    // Id 1 is the notice of "lint", the first one sent. The event names no window, so the click
    // raises "main".
    click(1);
    ASSERT_TRUE(shell->wait_until([&] { return !shell->raised.empty(); }));
    std::lock_guard guard(shell->lock);
    EXPECT_EQ(shell->raised, std::vector<std::string>{"main"});
    EXPECT_EQ(shell->sent.size(), 3u) << "a plugin's notification tells no page of its click";
}

}  // namespace notify_test
}  // namespace
