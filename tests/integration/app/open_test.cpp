// The open commands against real programs: a recording handler registered through mimeapps.list
// takes what GIO opens, a stand-in `code` on PATH takes the editor's argv.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/commands/open.hpp"
#include "host/log/log.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace open_test {

// Work posted to the "event loop" runs on GLib's default context, which the test thread turns.
class LoopShell : public platform::Shell {
public:
    int run(std::function<void()>) override { return 0; }
    core::Result<void> window_open(const platform::WindowOptions&) override { return {}; }
    bool window_exists(const std::string&) const override { return true; }
    void window_raise(const std::string&) override {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    bool window_listens(const std::string&, const std::string&) const override { return true; }
    void emit_to_window(const std::string&, const std::string&, const std::string&) override {}
    void emit_stream_to_window(const std::string&, const std::string&, const std::vector<StreamPart>&) override {}
    void emit_all(const std::string&, const std::string&) override {}
    // Queues the work on GLib's default context, from whichever thread calls. It runs when the
    // test thread next turns the loop, so a test that waits for it must do so through loop_until.
    // The function is moved to the heap and belongs to the source, whose destroy callback deletes
    // it.
    void post(std::function<void()> work) override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // Removes the source after one run; otherwise the same work would run again on
                // each turn.
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    void exit(int) override {}
    std::optional<std::string> folder_pick(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void asset_scope_allow(const std::string&) override {}
};

// Writes the file first, as chmod needs it to exist, then sets the execute bits that a launch by
// path or through PATH requires.
void executable_write(const std::filesystem::path& path, const std::string& text) {
    test::file_write(path, text);
    ::chmod(path.c_str(), 0755);
}

// Children of this process that are still running or not yet reaped.
std::vector<int> children_left() {
    // Scans /proc for processes whose parent is this one. A finished child stays listed there
    // until it is reaped, so an empty result means both ended and reaped.
    std::vector<int> found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Entries that are no process have no stat file, and a process may end during the scan;
        // both are passed over.
        auto stat = test::file_text(entry.path() / "stat");
        if (!stat)
            continue;
        // The program name stands in parentheses and may itself hold spaces or a `)`, so the
        // fields are counted from the last one. In "812 (a) b) S 700" the text after it gives the
        // state S and the parent 700.
        const std::size_t close = stat->rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat->substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (parent == self)
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

class OpenCommands : public ::testing::Test {
protected:
    // GIO reads the XDG folders once per process, so they are set before its first use.
    static void SetUpTestSuite() {
        // One folder for the whole suite, freed in TearDownTestSuite. It has to outlast the single
        // tests because the XDG variables set here keep pointing into it.
        root = new test::TempFolder();
        const auto& base = root->path();
        std::filesystem::create_directories(base / "config");
        std::filesystem::create_directories(base / "data" / "applications");
        std::filesystem::create_directories(base / "nodata");
        // The system's type database, but none of its programs.
        std::filesystem::create_directory_symlink("/usr/share/mime", base / "nodata" / "mime");
        std::filesystem::create_directories(base / "records");
        std::filesystem::create_directories(base / "bin");
        ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (base / "nodata").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::setenv("GIO_USE_VFS", "local", 1);
        // The folder's path is written into both scripts below, so they need no environment
        // variable to find it.
        const std::string records = (base / "records").string();
        // One file per launch, each argument on a line of its own, put in place whole.
        executable_write(base / "bin" / "record",
                         "#!/bin/sh\nout=\"" + records + "/$(date +%s%N).$$\"\n"
                         "printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
        // Among web addresses only https is claimed. Plain http stays without a handler, which the
        // first test needs for its warning.
        test::file_write(base / "data" / "applications" / "corvanta-recorder.desktop",
                         "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (base / "bin" / "record").string() +
                             " %U\nMimeType=x-scheme-handler/https;inode/directory;text/plain;"
                             "application/x-shellscript;application/x-desktop;application/x-executable;\n");
        // Every type a wrong rule would open goes to the recorder, so a fault shows as a record.
        test::file_write(base / "config" / "mimeapps.list",
                         "[Default Applications]\nx-scheme-handler/https=corvanta-recorder.desktop\n"
                         "inode/directory=corvanta-recorder.desktop\ntext/plain=corvanta-recorder.desktop\n"
                         "application/x-shellscript=corvanta-recorder.desktop\n"
                         "application/x-desktop=corvanta-recorder.desktop\n"
                         "application/x-executable=corvanta-recorder.desktop\n"
                         "application/x-sharedlib=corvanta-recorder.desktop\n"
                         "application/x-pie-executable=corvanta-recorder.desktop\n");
        // The stand-in editor records its arguments, its session and where its streams lead.
        executable_write(base / "bin" / "code",
                         "#!/bin/sh\nout=\"" + records + "/editor.$$\"\n"
                         "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                         "{ echo \"$#\"; printf '%s\\n' \"$@\"; ps -o sid= -p $$ | tr -d ' '; echo \"$streams\"; }"
                         " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }

    OpenCommands() {
        host::log_init("info", "1");
        app.state = std::make_shared<app::State>();
        app.shell = std::make_unique<LoopShell>();
        app.runtime = std::make_unique<app::Runtime>();
        // The folder is shared by the suite, so what an earlier test recorded is removed before
        // the next one starts.
        for (const auto& entry : std::filesystem::directory_iterator(records()))
            std::filesystem::remove_all(entry.path());
    }

    static std::filesystem::path records() { return root->path() / "records"; }

    // Returns one entry per launch, holding its lines. Directory order is unspecified, so the
    // names are sorted through a set; a recorder's name starts with the time in nanoseconds, which
    // puts launches in order of time. Files ending in .tmp are still being written and are left
    // out, as the scripts rename them when complete.
    std::vector<std::vector<std::string>> recorded() const {
        std::vector<std::vector<std::string>> all;
        std::set<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(records()))
            if (entry.path().extension() != ".tmp")
                names.insert(entry.path());
        for (const auto& name : names) {
            std::vector<std::string> lines;
            std::istringstream text(*test::file_text(name));
            // One line per argument, so an argument with a newline in it would show up as two.
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            all.push_back(lines);
        }
        return all;
    }

    // Turns the event loop until `done` holds, woken by changes in the records folder.
    template <typename Done>
    bool loop_until(Done done, std::chrono::seconds limit = test::ceiling(10s)) {
        GFile* folder = g_file_new_for_path(records().c_str());
        GFileMonitor* monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_NONE, nullptr, nullptr);
        // Wakes the loop every 100 ms. A child being reaped changes nothing in the folder, and
        // without this source the blocking iteration below could also sleep past the deadline.
        guint tick = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool met = false;
        // `done` is tested before the first turn, so a condition that already holds returns
        // without running queued work. It is called on this thread, between turns of the loop.
        while (!(met = done()) && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        // The source would otherwise stay on the default context and keep firing during later
        // waits.
        g_source_remove(tick);
        g_object_unref(monitor);
        g_object_unref(folder);
        return met;
    }

    // Runs the open_path command as a coroutine on the runtime while this thread turns the loop.
    // Work the command posts to the shell runs only in that loop, so blocking on the future here
    // would keep it from being done.
    core::Result<Json> open_path_answer(const char* name, Json args) {
        auto answered = std::make_shared<std::promise<core::Result<Json>>>();
        auto future = answered->get_future();
        auto body = [](app::Application& application, app::CommandCall call,
                       std::shared_ptr<std::promise<core::Result<Json>>> out) -> boost::asio::awaitable<void> {
            // The answer is the coroutine's return value; the call carries an empty page reply.
            out->set_value(co_await app::open_path(application, call));
        };
        boost::asio::co_spawn(app.runtime->io(),
                              body(app, app::CommandCall{name, std::move(args), "main", platform::PageReply(nullptr)},
                                   answered),
                              boost::asio::detached);
        // A wait of 0s merely asks whether the result is there, which leaves the thread free to
        // turn the loop.
        EXPECT_TRUE(loop_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
        return future.get();
    }

    // For calls that should resolve: the answer is then a string, empty when the path was opened
    // and the failure's text otherwise.
    Json open_path(const char* name, Json args) {
        auto result = open_path_answer(name, std::move(args));
        EXPECT_TRUE(result) << result.error();
        return result ? *result : Json();
    }

    static inline test::TempFolder* root = nullptr;
    app::Application app;
};

// Builds a call for the commands that answer directly and need no coroutine; the window is "main"
// and the page reply is empty.
app::CommandCall call_of(const char* name, Json args) {
    return app::CommandCall{name, std::move(args), "main", platform::PageReply(nullptr)};
}

TEST_F(OpenCommands, WebAddressReachesItsHandlerUnchangedAndOthersNothing) {
    test::RingMark mark;
    // None of these is a web address. The page is told true all the same, and nothing is opened or
    // logged.
    for (const char* ignored : {"file:///etc/passwd", "mailto:a@b.example", "", "javascript:alert(1)"}) {
        auto answer = app::open_external(call_of("open_external", Json{{"url", ignored}}));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, Json(true)) << ignored;
    }
    // The upper-case scheme still counts as https, and the capitals, the `&` and the fragment have
    // to arrive as they were given.
    const std::string address = "HTTPS://Example.com/R&D?q=1#top";
    EXPECT_EQ(*app::open_external(call_of("open_external", Json{{"url", address}})), Json(true));
    // The record alone is not enough: a second program started by mistake might still be running,
    // so the wait also asks that no child is left.
    ASSERT_TRUE(loop_until([&] { return !recorded().empty() && children_left().empty(); }));
    // Only the web address was opened, exactly as given.
    EXPECT_EQ(recorded(), (std::vector<std::vector<std::string>>{{address}}));
    EXPECT_TRUE(mark.lines_with({"Corvanta::commands::open"}).empty());

    // No program for plain http here: the warning names the scheme and host, never the rest.
    auto answer = app::open_external(call_of("open_external", Json{{"url", "http://me:pw@nohandler.example/a?token=t0k"}}));
    EXPECT_EQ(*answer, Json(true));
    const auto warned = mark.lines_with({"could not open http://nohandler.example: "});
    // Fatal, since the next lines read warned[0].
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].find("t0k"), std::string::npos);
    EXPECT_EQ(warned[0].find("pw"), std::string::npos);

    // A missing `url` is refused with an error, unlike an address of another scheme, which is
    // answered with true.
    auto missing = app::open_external(call_of("open_external", Json::object()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "invalid args `url` for command `open_external`: command open_external missing required key url");
}

TEST_F(OpenCommands, FilesOpenByTypeAndProgramsOpenTheirFolder) {
    const auto& base = root->path();
    // The `&` shows that the path survives its way to the handler without being escaped or cut.
    const auto place = base / "place" / "R&D";
    std::filesystem::create_directories(place);
    test::file_write(place / "notes.txt", "plain words\n");
    executable_write(place / "run.sh", "#!/bin/sh\ntouch ran\n");
    test::file_write(place / "launch.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=touch ran\n");
    // The copy loses its execute bits just below, so it can be told for a program by its content
    // and not by its mode.
    std::filesystem::copy_file("/bin/true", place / "tool");
    ::chmod((place / "tool").c_str(), 0644);
    std::filesystem::create_symlink(place / "run.sh", place / "link-to-run");

    // `opened` is the path the recorder should receive for `path`.
    struct Case {
        const char* command;
        std::filesystem::path path;
        std::filesystem::path opened;
    };
    // The text file and the folder are opened themselves. The script, the desktop entry, the
    // binary and the link to the script lead to the folder `place`, whichever of the two commands
    // is used.
    const Case cases[] = {
        {"open_file", place / "notes.txt", place / "notes.txt"},
        {"open_folder", place, place},
        {"open_file", place / "run.sh", place},
        {"open_file", place / "launch.desktop", place},
        {"open_file", place / "tool", place},
        {"open_folder", place / "link-to-run", place},
    };
    for (const Case& c : cases) {
        // Safe to clear between cases: the wait below has seen the previous case's children end,
        // so no late record can land in this one.
        for (const auto& entry : std::filesystem::directory_iterator(records()))
            std::filesystem::remove_all(entry.path());
        // The empty string is the answer for success.
        EXPECT_EQ(open_path(c.command, Json{{"path", c.path.string()}}), Json("")) << c.path;
        ASSERT_TRUE(loop_until([&] { return !recorded().empty() && children_left().empty(); })) << c.path;
        // GIO hands local files to the handler as paths.
        EXPECT_EQ(recorded(), (std::vector<std::vector<std::string>>{{c.opened.string()}})) << c.path;
    }
    // Both the script and the desktop entry would create `ran` if they were run, so its absence
    // shows that they were not.
    EXPECT_FALSE(std::filesystem::exists(base / "ran"));
    EXPECT_FALSE(std::filesystem::exists(place / "ran"));
}

TEST_F(OpenCommands, BadPathsAnswerTheirFailureAndOpenNothing) {
    // The length 7 counts the NUL inside "/srv\0/x"; without it the string would end at "/srv" and
    // test nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"", "the path is empty"},
        {std::string("/srv\0/x", 7), "the path holds a NUL character"},
        {"relative/place", "the path is not absolute"},
    };
    for (const auto& [path, failure] : cases) {
        // A bad path still resolves; the answer is the text of the failure, the same for both
        // commands.
        EXPECT_EQ(open_path("open_file", Json{{"path", path}}), Json(failure));
        EXPECT_EQ(open_path("open_folder", Json{{"path", path}}), Json(failure));
    }
    // This path is absolute and well formed, so the failure comes from the file system. The test
    // looks for the system's message within the text and leaves the rest open.
    const Json missing = open_path("open_file", Json{{"path", (root->path() / "no such file").string()}});
    ASSERT_TRUE(missing.is_string());
    EXPECT_NE(missing.get<std::string>().find("No such file or directory"), std::string::npos) << missing;
    EXPECT_TRUE(recorded().empty());

    // An argument of the wrong kind is an error of the call and not an answer, so the raw result
    // is used here; open_path would mark it as a failure.
    const auto given_number = open_path_answer("open_file", Json{{"path", 5}});
    ASSERT_FALSE(given_number);
    EXPECT_EQ(given_number.error(), "invalid args `path` for command `open_file`: invalid type: integer `5`, expected a string");
}

TEST_F(OpenCommands, EditorGetsThePathAsOneArgumentDetached) {
    test::EnvOverride path("PATH", ((root->path() / "bin").string() + ":/usr/bin:/bin").c_str());
    // A shell would split this name at the spaces and the semicolon and expand `$HOME` and the
    // backquotes. It arrives whole only if no shell reads it.
    const auto place = root->path() / "work" / "R&D (copy); $HOME `x`";
    std::filesystem::create_directories(place);
    EXPECT_EQ(*app::open_editor(call_of("open_editor", Json{{"path", place.string()}})), Json(true));
    ASSERT_TRUE(loop_until([&] { return !recorded().empty() && children_left().empty(); }));
    const auto lines = recorded();
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string>& editor = lines[0];
    // The script writes six lines: the argument count, the one argument, the session id and the
    // targets of the three standard streams.
    ASSERT_EQ(editor.size(), 6u);
    EXPECT_EQ(editor[0], "1");
    EXPECT_EQ(editor[1], place.string());
    EXPECT_NE(editor[2], std::to_string(::getsid(0)));  // a session of its own
    // Input, output and errors all lead to /dev/null, so the editor holds none of this process's
    // streams.
    EXPECT_EQ(editor[3], "/dev/null");
    EXPECT_EQ(editor[4], "/dev/null");
    EXPECT_EQ(editor[5], "/dev/null");

    test::RingMark mark;
    // None of the three is an absolute path, and "-n" would reach the editor as an option. The
    // answer is still true; the refusal shows only in the log.
    for (const char* refused : {"", "-n", "relative"})
        EXPECT_EQ(*app::open_editor(call_of("open_editor", Json{{"path", refused}})), Json(true));
    EXPECT_EQ(mark.lines_with({"could not open an editor for"}).size(), 3u);
    // Stacked on the first override; the two are undone in reverse order, which brings back the
    // original PATH.
    test::EnvOverride no_editor("PATH", "/nonexistent");
    EXPECT_EQ(*app::open_editor(call_of("open_editor", Json{{"path", place.string()}})), Json(true));
    // The three earlier warnings do not hold this path, so the count is 1 although the mark is the
    // same.
    EXPECT_EQ(mark.lines_with({"could not open an editor for " + place.string() + ": "}).size(), 1u);
    // Still the record of the first launch: neither the refused paths nor the missing editor
    // started anything.
    EXPECT_EQ(recorded().size(), 1u);
}

}  // namespace open_test
}  // namespace
