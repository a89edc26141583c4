// The window shell: windows by label with one webview each, the application's page scheme, the
// asset and plugin-asset schemes, the page API, events to the pages, and the single instance.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

struct SchemeResponse {
    int status = 200;
    std::string mime = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using SchemeRespond = std::function<void(SchemeResponse)>;  // any thread, once

// A request of a page to the host: a program command ("invoke") or a built-in function.
struct PageCall {
    enum class Kind { Command, Builtin };
    Kind kind = Kind::Command;
    std::string window;       // label of the calling window
    bool local_origin = false;  // the page comes from the application's own scheme
    std::string name;
    std::string args_json;    // a JSON object
};

// Answers a page call exactly once, from any thread: a JSON value, or the rejection message.
// Dropping it unanswered rejects the call, so no page promise waits forever.
class PageReply {
public:
    struct State;
    explicit PageReply(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void resolve(std::string json) const;
    void reject(std::string message) const;

private:
    std::shared_ptr<State> m_state;
};

// A line of a page's console, or an error the page did not catch.
struct PageConsoleLine {
    enum class Level { Debug, Info, Warn, Error };
    std::string window;  // label of the window
    Level level = Level::Info;
    std::string text;    // as the page shaped it: possibly long, possibly several lines
    int dropped = 0;     // lines the page held back before this one to keep within its rate
};

struct WindowOptions {
    std::string label;
    std::string title = "Corvanta";
    std::string page = "/index.html";  // a path of the application's scheme
    int width = 1400;
    int height = 900;
    int min_width = 0;
    int min_height = 0;
    double zoom = 1.0;
};

struct ShellConfig {
    std::string identifier;           // names the single-instance socket
    std::string product_name;
    std::string version;
    std::string page_scheme = "corvanta";
    std::function<SchemeResponse(const std::string& path)> pages;
    std::function<void(const std::string& path, SchemeRespond)> plugin_assets;
    std::function<void(PageCall, PageReply)> on_command;
    // The grant check for built-in functions: (function, window label, local origin).
    std::function<bool(const std::string&, const std::string&, bool)> builtin_allowed;
    std::function<void()> on_second_instance;
    std::function<void(const std::string& label, const std::string& uri)> on_page_loaded;
    // Set only when someone reads the page console: pages then forward it here (event loop).
    // Unset, pages do not wrap their console at all.
    std::function<void(PageConsoleLine)> on_page_console;
    // Test runs only: a script put into every page of the application after the page API, whose
    // console output goes to standard output.
    std::string test_page_script;
    // Test runs only: a file whose first line answers every folder dialog (an empty file cancels);
    // each dialog's title and starting folder are appended to "<file>.asked", one tab-separated line.
    std::string test_folder_pick;
    // The last window closed or exit() was asked; runs on the event loop before it stops.
    std::function<void(int code)> on_exit_requested;
};

class Shell {
public:
    enum class Start { Primary, AlreadyRunning };

    // Initialises the toolkit and the single instance; AlreadyRunning means the first instance was
    // told to come forward and this process should end with 0.
    static core::Result<std::pair<Start, std::unique_ptr<Shell>>> build(ShellConfig config);
    virtual ~Shell() = default;

    // Runs the event loop; `on_ready` runs once on it before any window exists. Returns the exit code.
    virtual int run(std::function<void()> on_ready) = 0;

    // Event-loop thread only.
    virtual core::Result<void> window_open(const WindowOptions& options) = 0;
    virtual bool window_exists(const std::string& label) const = 0;
    virtual void window_raise(const std::string& label) = 0;
    // Asks for the user's attention to a window that does not have the focus (the urgency hint),
    // until it gains the focus. A shell without such a request does nothing.
    virtual void window_flash(const std::string& label) { (void)label; }
    virtual std::vector<std::string> window_labels() const = 0;
    // Whether the page of window `label` has subscribed to `event` (a page still loading has not).
    virtual bool window_listens(const std::string& label, const std::string& event) const = 0;

    // Any thread; never blocks, never fails its caller. Sent only to pages listening to the event.
    virtual void emit_to_window(const std::string& label, const std::string& event,
                                const std::string& payload_json) = 0;
    virtual void emit_all(const std::string& event, const std::string& payload_json) = 0;
    // Event-loop thread only: several payloads of one event, handed to the page in order by one
    // script, so that a busy stream costs the page one evaluation per turn of the loop.
    virtual void emit_many_to_window(const std::string& label, const std::string& event,
                                     const std::vector<std::string>& payloads_json) {
        for (const auto& payload : payloads_json)
            emit_to_window(label, event, payload);
    }

    // Any thread: runs `work` on the event loop.
    virtual void post(std::function<void()> work) = 0;
    // Any thread: as `post`, but ahead of the ordinary posts already waiting (terminal output), for
    // short work a caller outside is waiting on.
    virtual void post_urgent(std::function<void()> work) { post(std::move(work)); }
    // Any thread: runs `work` on the event loop once `delay` has passed.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) {
        (void)delay;
        post(std::move(work));
    }
    // Any thread: raises the exit request with this code.
    virtual void exit(int code) = 0;

    // Event-loop thread only: a modal folder dialog over the window `label` (when it exists),
    // starting in `start`; nothing when the user cancels.
    virtual std::optional<std::string> folder_pick(const std::string& label, const std::string& title,
                                                   const std::string& start) = 0;
    // Files the asset scheme may serve; empty at start.
    virtual void asset_scope_allow(const std::string& absolute_path) = 0;
};

}  // namespace corvanta::platform
