// The window shell: windows by label with one webview each, the application's page scheme, the
// asset and plugin-asset schemes, the page API, events to the pages, and the single instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "platform/files/served_file.hpp"
#include "platform/shell/asset_scope.hpp"

namespace corvanta::platform {

struct SchemeResponse {
    int status = 200;
    std::string mime = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // In place of `body`: `file_length` bytes of the file from `file_offset`, read as the page
    // takes them.
    std::shared_ptr<const ServedFile> file;
    std::uint64_t file_offset = 0;
    std::uint64_t file_length = 0;
};

using SchemeRespond = std::function<void(SchemeResponse)>;  // any thread, once

// A page's request to a scheme, as it came: nothing decoded, every header in the order sent.
struct SchemeRequest {
    std::string method;
    std::string path;  // still percent-encoded, without the query
    std::vector<std::pair<std::string, std::string>> headers;
};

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
    // A reply to a caller inside the process: `done` gets (true, the JSON text) or (false, the
    // message) once, on the answering thread.
    static PageReply to_function(std::function<void(bool resolved, std::string text)> done);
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
    // Logical position of the frame's top-left corner; the system places the window without it.
    std::optional<std::pair<double, double>> position;
    bool hidden = false;    // shown by window_show, once the caller has set it up
    bool keep_above = false;  // stays above other windows from the start
    bool menu_bar = false;  // carries the application menu (menu_set)
    bool tile_views = false;  // tile views may be placed over its page
    // Every page-load report of the window (started, committed, finished).
    std::function<void()> on_page_load;
};

// What the window shell reports of a window, on the event loop.
struct WindowEvent {
    enum class Kind { Moved, Resized, Focused, Destroyed };
    Kind kind = Kind::Moved;
    bool focused = false;  // Focused: gained (true) or lost
};
using WindowEventHandler = std::function<void(const std::string& label, const WindowEvent&)>;

struct PhysicalSize {
    unsigned width = 0;
    unsigned height = 0;
};

struct PhysicalPoint {
    int x = 0;
    int y = 0;
};

struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// A view of an outside web page placed over part of a window's page (a browser tile): a web
// context of its own with its own storage, no page API and none of the application's schemes.
struct TileViewEvent {
    enum class Kind {
        Refused,        // the page, a frame or a new window was kept from `text`
        LoadStarted,    // the main frame's load of `text` began, or was redirected there
        LoadFinished,   // … and ended, completed or failed
        TitleChanged,   // `text` is the document's new title
        ProcessEnded,   // the page's web process went away; a reload starts it again
    };
    Kind kind = Kind::LoadStarted;
    std::string text;
};

struct TileViewOptions {
    std::string label;
    std::string window;  // the window whose page it goes over
    LogicalRect rect;    // logical pixels from the page's top-left corner
    bool visible = false;
    // Event loop, synchronous: whether a frame, a new window or the page itself may go to this
    // address, as the engine normalised it. Only documents that load nothing (about:, data:,
    // blob:) inside a frame, and about:blank as the page, pass without asking.
    std::function<bool(const std::string& address)> navigation_allowed;
    std::function<void(const TileViewEvent&)> on_event;  // event loop, while the view exists
};

// What a script evaluated in a tile view came to, on the event loop.
struct TileScriptResult {
    enum class Outcome {
        Value,   // `text` is the value as JSON text
        Threw,   // `text` is the engine's message for the exception
        Failed,  // `text` says why the script did not run
        Gone,    // the view closed first
    };
    Outcome outcome = Outcome::Value;
    std::string text;
};
using TileScriptDone = std::function<void(TileScriptResult)>;

// Whether the text reads as an absolute URL at all.
bool web_address_parses(const std::string& address);

// One monitor in physical pixels, as the system describes it.
struct MonitorInfo {
    std::string name;  // the output's name ("DP-1"); empty when it has none
    PhysicalPoint position;
    PhysicalSize size;
    PhysicalPoint work_position;
    PhysicalSize work_size;
    double scale = 1;
};

// One item of the application menu. `accel` is a chord ("Ctrl+,", "F5", "Ctrl++"); with
// `accel_shown_only` the item shows it but the key goes on to the page.
struct MenuItem {
    enum class Kind { Item, Check, Separator, Quit };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    std::string accel;
    bool accel_shown_only = false;
    bool enabled = true;
    bool checked = false;
};

struct MenuSubmenu {
    std::string text;
    std::vector<MenuItem> items;
};

// A chosen item (click or shortcut), on the event loop: its id and, for a check item, its mark
// after the click.
using MenuHandler = std::function<void(const std::string& id, bool checked)>;

// One named choice of files in a dialog, by name patterns ("*.md").
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
    bool operator==(const FileFilter&) const = default;
};

// An open-file or save-file dialog: its title, the folder it starts in (its default when that is
// empty), its named filters (the first one chosen at the start), and for saving the suggested
// file name.
struct FileDialog {
    enum class Action { Open, Save };
    Action action = Action::Open;
    std::string title;
    std::string start;
    std::vector<FileFilter> filters;
    std::string name;  // Save only
};
using FileChosen = std::function<void(std::optional<std::string> path)>;

struct ShellConfig {
    std::string identifier;           // names the single-instance socket
    std::string product_name;
    std::string version;
    std::string page_scheme = "corvanta";
    std::function<SchemeResponse(const std::string& path)> pages;
    // Answers the plugin-asset scheme, once, through the responder; an empty `mime` in the answer
    // sends no Content-Type. Unset, the scheme answers 404 to everything.
    std::function<void(SchemeRequest, SchemeRespond)> plugin_assets;
    // The files the asset scheme may serve, shared with whoever else serves them; the shell makes
    // an empty one when none is given.
    std::shared_ptr<AssetScope> asset_scope;
    // Answers the asset scheme for a decoded absolute path and its Range header (the values of
    // several joined with ", "); unset, the scheme answers 404 to everything.
    std::function<void(const std::string& path, std::optional<std::string> range, SchemeRespond)> assets;
    // The loopback media endpoint's base address ("http://127.0.0.1:PORT/KEY") that the pages
    // send video and sound to; empty when there is none and they use the asset scheme.
    std::string media_endpoint;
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
    // Test runs only: the same for every file dialog; "<file>.asked" gets the title, the starting
    // folder and the suggested name.
    std::string test_file_pick;
    // The last window closed or exit() was asked; runs on the event loop before it stops.
    std::function<void(int code)> on_exit_requested;
};

// Tunes the page engine's processes, which inherit this process's environment; call it before any
// thread starts (it sets environment variables) and before Shell::build.
void web_engine_prepare();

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
    // Unminimizes, shows and focuses; when the focus is refused, a brief keep-above brings the
    // window to the front without leaving it above. Every failure is ignored.
    virtual void window_raise(const std::string& label) = 0;
    // Asks for the user's attention to a window that does not have the focus (the urgency hint),
    // until it gains the focus. A shell without such a request does nothing.
    virtual void window_flash(const std::string& label) { (void)label; }
    virtual std::vector<std::string> window_labels() const = 0;
    // Window operations, event-loop thread only; a back end without one says so.
    virtual core::Result<void> window_show(const std::string&) { return unsupported(); }
    virtual core::Result<void> window_destroy(const std::string&) { return unsupported(); }
    // Handlers run in the order they were added; a window without one carries no native handler.
    virtual core::Result<void> window_listen(const std::string&, WindowEventHandler) { return unsupported(); }
    // `ready` runs on the event loop once the window manager has said how large the frame of the
    // (still hidden) window will be, or at once when it cannot say; never blocks the loop.
    virtual void window_frame_wait(const std::string&, std::function<void()> ready) { post(std::move(ready)); }
    virtual core::Result<double> window_scale_factor(const std::string&) const { return unsupported(); }
    // Physical pixels; the outer size and position include the frame.
    virtual core::Result<PhysicalSize> window_outer_size(const std::string&) const { return unsupported(); }
    virtual core::Result<PhysicalSize> window_inner_size(const std::string&) const { return unsupported(); }
    virtual core::Result<PhysicalPoint> window_outer_position(const std::string&) const { return unsupported(); }
    // Logical pixels.
    virtual core::Result<void> window_set_inner_size(const std::string&, double, double) { return unsupported(); }
    virtual core::Result<void> window_maximize(const std::string&) { return unsupported(); }
    virtual core::Result<void> window_unmaximize(const std::string&) { return unsupported(); }
    virtual core::Result<void> window_minimize(const std::string&) { return unsupported(); }
    virtual core::Result<bool> window_is_visible(const std::string&) const { return unsupported(); }
    // The same request as the frame's close button.
    virtual core::Result<void> window_close_request(const std::string&) { return unsupported(); }
    // Logical pixels: the frame's top-left corner.
    virtual core::Result<void> window_set_outer_position(const std::string&, double, double) { return unsupported(); }
    virtual core::Result<void> window_set_title(const std::string&, const std::string&) { return unsupported(); }
    virtual core::Result<bool> window_is_maximized(const std::string&) const { return unsupported(); }
    virtual core::Result<bool> window_is_minimized(const std::string&) const { return unsupported(); }
    virtual core::Result<void> window_unminimize(const std::string&) { return unsupported(); }
    virtual core::Result<void> window_focus(const std::string&) { return unsupported(); }
    virtual core::Result<bool> window_is_focused(const std::string&) const { return unsupported(); }
    virtual core::Result<bool> window_is_always_on_top(const std::string&) const { return unsupported(); }
    virtual core::Result<void> window_set_always_on_top(const std::string&, bool) { return unsupported(); }
    virtual core::Result<bool> window_is_fullscreen(const std::string&) const { return unsupported(); }
    virtual core::Result<void> window_set_fullscreen(const std::string&, bool) { return unsupported(); }
    // Whole-window alpha 0 … 1; 1 makes the window plain again.
    virtual core::Result<void> window_set_opacity(const std::string&, double) { return unsupported(); }
    virtual core::Result<void> window_set_zoom(const std::string&, double) { return unsupported(); }
    virtual core::Result<void> window_script_run(const std::string&, const std::string&) { return unsupported(); }
    // Tile views, event-loop thread only, by their own labels; a view lives until closed or until
    // its window goes. Hidden views keep their page and its scroll position.
    virtual core::Result<void> tile_view_open(const TileViewOptions&) { return unsupported(); }
    virtual bool tile_view_exists(const std::string&) const { return false; }
    // Logical pixels; the view keeps at least one pixel each way.
    virtual core::Result<void> tile_view_place(const std::string&, const LogicalRect&) { return unsupported(); }
    virtual core::Result<void> tile_view_set_visible(const std::string&, bool) { return unsupported(); }
    // Pending evaluations end with Gone.
    virtual core::Result<void> tile_view_close(const std::string&) { return unsupported(); }
    virtual core::Result<void> tile_view_load(const std::string&, const std::string&) { return unsupported(); }
    virtual core::Result<void> tile_view_reload(const std::string&) { return unsupported(); }
    // The engine's inspector for that view's page.
    virtual core::Result<void> tile_view_inspect(const std::string&) { return unsupported(); }
    // Evaluates `script` in the main frame, in the script world `world` (one the page's own scripts
    // never see). On success `done` runs exactly once, on the event loop, possibly much later.
    virtual core::Result<void> tile_view_evaluate(const std::string&, const std::string& script, const std::string& world,
                                                  TileScriptDone done) {
        (void)script;
        (void)world;
        (void)done;
        return unsupported();
    }

    // The monitors' work areas in logical pixels, the primary monitor first.
    virtual std::vector<LogicalRect> monitor_work_areas() const { return {}; }
    // Every monitor in the system's order; an error when they cannot be listed.
    virtual core::Result<std::vector<MonitorInfo>> monitors() const { return unsupported(); }
    // The pointer's position in logical pixels, the space of the monitors' logical bounds.
    virtual core::Result<std::pair<double, double>> cursor_position() const { return unsupported(); }

    // The application menu: shown on windows opened with `menu_bar`; its shortcuts work in every
    // window. A second call replaces it.
    virtual core::Result<void> menu_set(const std::vector<MenuSubmenu>&, MenuHandler) { return unsupported(); }
    virtual core::Result<void> menu_item_set(const std::string&, const std::string&, bool) { return unsupported(); }
    virtual bool is_event_loop_thread() const { return false; }
    // Whether the page of window `label` has subscribed to `event` (a page still loading has not).
    virtual bool window_listens(const std::string& label, const std::string& event) const = 0;

    // Any thread; never blocks, never fails its caller. Sent only to pages listening to the event.
    virtual void emit_to_window(const std::string& label, const std::string& event,
                                const std::string& payload_json) = 0;
    virtual void emit_all(const std::string& event, const std::string& payload_json) = 0;
    // Event-loop thread only: a stream's output for window `label`, one part per session (whole
    // UTF-8 characters), handed to the page in order by one call whose arguments carry the text as
    // it is (the page gets {"id", "data"} per part), so that a busy stream costs the page one task
    // per turn of the loop, no parse of its bytes and no escaping.
    struct StreamPart {
        std::string id;
        std::string data;
    };
    virtual void emit_stream_to_window(const std::string& label, const std::string& event,
                                       const std::vector<StreamPart>& parts) = 0;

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
    // Event-loop thread only: shows a file dialog over the window `label` (when it exists) and
    // returns at once; `done` runs once on the event loop with the chosen path, or nothing when the
    // user cancels or the shell has no such dialog.
    virtual void file_pick(const std::string& label, const FileDialog& dialog, FileChosen done) {
        (void)label;
        (void)dialog;
        done(std::nullopt);
    }
    // Files the asset scheme may serve; empty at start.
    virtual void asset_scope_allow(const std::string& absolute_path) = 0;
    // Whether that exact path was allowed; any thread.
    virtual bool asset_scope_has(const std::string& absolute_path) const {
        (void)absolute_path;
        return false;
    }

protected:
    static core::Error unsupported() { return core::fail("this window shell cannot do that"); }
};

}  // namespace corvanta::platform
