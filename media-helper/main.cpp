// The media helper: reports what the session bus's MPRIS players are playing as JSON lines on its
// standard output and carries out the dashboard's playback requests read from its standard input.
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/mcp/framing.hpp"
#include "core/media/helper_lines.hpp"
#include "core/media/player_state.hpp"
#include "media-helper/player_watch.hpp"

namespace {

using namespace corvanta;

constexpr std::size_t k_read_block = 8192;

struct Helper {
    GMainLoop* loop = nullptr;
    std::unique_ptr<media_helper::PlayerWatch> watch;  // none: no session bus
    bool bus_gone = false;
    core::McpLineSplitter input{core::media_line_limit};
};

void line_write(const core::Json& value) {
    std::string line = value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
    line.push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        // Nobody reads any more: the dashboard has gone.
        if (wrote <= 0)
            ::_exit(0);
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

void line_handle(Helper& helper, const core::McpInputLine& line) {
    if (line.too_long || !core::utf8_valid(line.text))
        return;
    auto input = core::media_input_classify(line.text);
    if (std::holds_alternative<core::MediaQuit>(input)) {
        g_main_loop_quit(helper.loop);
        return;
    }
    const auto* request = std::get_if<core::MediaRequest>(&input);
    if (!request)
        return;
    if (!helper.watch || helper.bus_gone) {
        line_write(core::media_answer_error(request->id, core::media_no_session_text));
        return;
    }
    helper.watch->request(*request, [](const core::Json& answer) { line_write(answer); });
}

gboolean on_input(gint fd, GIOCondition, gpointer data) {
    auto& helper = *static_cast<Helper*>(data);
    std::array<char, k_read_block> block;
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;
    if (got <= 0) {
        if (got == 0)
            if (auto last = helper.input.finish())
                line_handle(helper, *last);
        g_main_loop_quit(helper.loop);
        return G_SOURCE_REMOVE;
    }
    for (const auto& line : helper.input.feed(std::string_view(block.data(), static_cast<std::size_t>(got))))
        line_handle(helper, line);
    return G_SOURCE_CONTINUE;
}

void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto& helper = *static_cast<Helper*>(data);
    helper.bus_gone = true;
    line_write(nullptr);
}

// The user's session bus only: a bus started here for the purpose would hold no players.
std::optional<std::string> session_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

GDBusConnection* session_connect() {
    auto address = session_address();
    if (!address)
        return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "corvanta-media-helper: no session bus: %s\n", error->message);
        g_error_free(error);
    }
    return bus;
}

std::optional<int> excluded_pid_of(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--exclude-pid")
        return std::nullopt;
    const std::string_view text = argv[2];
    int pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid < 0)
        return std::nullopt;
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const auto excluded = excluded_pid_of(argc, argv);
    if (!excluded) {
        std::fprintf(stderr, "usage: corvanta-media-helper --exclude-pid PID\n");
        return 2;
    }
    // It ends with whoever started it, also when that one is killed and cannot say so.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (::getppid() != parent)
        return 0;
    // A group of its own: a signal sent to the group it was started in does not reach it, and
    // it can be ended as one group.
    if (::getpgrp() != ::getpid())
        ::setpgid(0, 0);
    // A closed output is seen as a failed write, not as a signal.
    ::signal(SIGPIPE, SIG_IGN);

    Helper helper;
    helper.loop = g_main_loop_new(nullptr, FALSE);
    GDBusConnection* bus = session_connect();
    if (bus) {
        g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), &helper);
        helper.watch = std::make_unique<media_helper::PlayerWatch>(bus, *excluded, [&helper](const core::Json& state) {
            if (!helper.bus_gone)
                line_write(state);
        });
        helper.watch->start();
    } else {
        line_write(nullptr);
    }
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &helper);
    g_main_loop_run(helper.loop);

    helper.watch.reset();
    if (bus)
        g_object_unref(bus);
    g_main_loop_unref(helper.loop);
    return 0;
}
