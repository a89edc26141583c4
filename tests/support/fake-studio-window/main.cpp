// A stand-in for a Studio window under X11: a top-level window of class RobloxStudioBeta.exe with
// a painted picture, that reports what reaches it, for the window, capture and Rojo toggle tests.
//
// usage: fake-studio-window [flags]
//   --title TEXT         the window's title (_NET_WM_NAME and WM_NAME); "Car Steal - Roblox Studio"
//   --class NAME         WM_CLASS name and class; "RobloxStudioBeta.exe"
//   --size WxH           800x600
//   --position X,Y       0,0
//   --pid N | --no-pid   _NET_WM_PID (this process's own pid unless told)
//   --legacy-title       set only WM_NAME (the title in Latin-1), no _NET_WM_NAME
//   --maximized          mapped with _NET_WM_STATE maximised vertically and horizontally
//   --hold               a close request is reported but the window stays (a save prompt)
//   --dialog             also maps a small dialog WM_TRANSIENT_FOR the window
//   --log FILE           every line below is appended to FILE too
//   --rojo-port P        with --chord-keys: each time the chord arrives, connect a TCP socket to
//   --chord-keys K,K,..  127.0.0.1:P, or close it when connected; the chord is the keysym names
//                        (Control_L,Shift_L,F5), complete when the last is pressed while the
//                        others are held
//   --connect-delay S    seconds (fractions allowed) between the chord and the connect or close
//
// Pixel (x, y) of the picture is red x % 256, green y % 256, blue 16 × (x / 256) + y / 256 (mod 256).
//
// Lines on standard output, flushed one by one:
//   ready WINDOW PID     the window is mapped and painted (WINDOW in decimal)
//   dialog WINDOW        the dialog is mapped
//   press KEYSYM / release KEYSYM   every key event the window gets (XKeysymToString names)
//   close-asked          WM_DELETE_WINDOW arrived (then it exits, unless --hold)
//   connected / disconnected / connect-failed ERRNO
// Ends on a close request (without --hold), SIGTERM, or when the display goes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// What parse makes of the command line; main keeps it const from then on. The defaults alone
// describe a complete 800x600 window, so a run without flags works.
struct Options {
    std::string title = "Car Steal - Roblox Studio";
    std::string window_class = "RobloxStudioBeta.exe";
    int width = 800, height = 600, x = 0, y = 0;
    // Empty stands for this process's own pid. When no_pid is also set it wins, because main tests
    // it before looking here.
    std::optional<long> pid;
    bool no_pid = false;
    bool legacy_title = false;
    bool maximized = false;
    bool hold = false;
    bool dialog = false;
    std::string log;
    int rojo_port = 0;
    // In command line order, which matters: the last name triggers the toggle and the ones before
    // it must already be held.
    std::vector<std::string> chord;
    // In seconds; main multiplies by 1e6, so 0.25 becomes a wait of 250000 microseconds.
    double connect_delay = 0;
};

// Written by the signal handlers as well as by the event loop, hence the one integer type a
// handler may portably store to.
volatile std::sig_atomic_t g_stop = 0;
// Stays null without --log, and also when the file cannot be opened; say then writes to standard
// output alone.
FILE* g_log = nullptr;

// Flushes after each line because standard output is buffered in blocks when it is a pipe, and a
// test waiting for "ready" would otherwise not see it in time.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (g_log) {
        std::fprintf(g_log, "%s\n", line.c_str());
        std::fflush(g_log);
    }
}

// Ends with status 2 and never returns, so callers need no else branch after it. main also uses it
// when the display cannot be opened.
[[noreturn]] void usage(const char* what) {
    std::fprintf(stderr, "fake-studio-window: %s\n", what);
    std::exit(2);
}

// Reads the flags from left to right: a repeated flag overwrites the earlier value, except
// --chord-keys, whose names are appended to those already there.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Moves i onto the value it returns, so the loop's own ++i then lands on the next flag. It
        // must be called just once per flag that takes a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value for " + flag).c_str());
            return argv[++i];
        };
        if (flag == "--title") {
            options.title = value();
        } else if (flag == "--class") {
            options.window_class = value();
        } else if (flag == "--size") {
            // Both numbers have to be read: "800x600" converts two, "800" only one and is refused.
            // Sizes below 1 are refused here because the X server rejects a window without width
            // or height.
            if (std::sscanf(value().c_str(), "%dx%d", &options.width, &options.height) != 2 || options.width < 1 ||
                options.height < 1)
                usage("--size takes WxH");
        } else if (flag == "--position") {
            // Negative offsets are accepted, so the window can start partly off the screen.
            if (std::sscanf(value().c_str(), "%d,%d", &options.x, &options.y) != 2)
                usage("--position takes X,Y");
        } else if (flag == "--pid") {
            options.pid = std::strtol(value().c_str(), nullptr, 10);
        } else if (flag == "--no-pid") {
            options.no_pid = true;
        } else if (flag == "--legacy-title") {
            options.legacy_title = true;
        } else if (flag == "--maximized") {
            options.maximized = true;
        } else if (flag == "--hold") {
            options.hold = true;
        } else if (flag == "--dialog") {
            options.dialog = true;
        } else if (flag == "--log") {
            options.log = value();
        } else if (flag == "--rojo-port") {
            options.rojo_port = std::atoi(value().c_str());
        } else if (flag == "--chord-keys") {
            const std::string list = value();
            std::size_t start = 0;
            // For "Control_L,Shift_L,F5" the names start at 0, 10 and 18. The test is <= because a
            // trailing comma leaves start equal to the size; substr then gives an empty name,
            // which is dropped.
            while (start <= list.size()) {
                const std::size_t comma = list.find(',', start);
                const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!name.empty())
                    options.chord.push_back(name);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (flag == "--connect-delay") {
            options.connect_delay = std::atof(value().c_str());
        } else {
            usage(("unknown flag " + flag).c_str());
        }
    }
    return options;
}

// Counts the zero bits below the mask's lowest set bit: 0xff0000 gives 16. The test for a zero
// mask keeps the loop from running for ever.
int channel_shift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

unsigned long channel(unsigned long mask, unsigned value) {
    // An 8-bit value placed into the visual's mask, whatever its width.
    const int shift = channel_shift(mask);
    // The channel's largest value. For a five-bit red mask 0xf800 the shift is 11 and top is 31,
    // so 255 becomes 31 and 128 becomes 15, placed as 0x7800. With eight-bit masks top is 255 and
    // the value goes through unchanged.
    const unsigned long top = mask >> shift;
    return ((static_cast<unsigned long>(value) * top / 255) << shift) & mask;
}

// Returns an image the caller must free with XDestroyImage, or null when Xlib cannot create it.
XImage* painted_image(Display* display, Visual* visual, int depth, int width, int height) {
    // Created without data first, since Xlib works out bytes_per_line from the width, the depth
    // and the 32-bit padding (the final 0 asks for that), and the buffer's size depends on it.
    XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image)
        return nullptr;
    // From the C allocator on purpose: XDestroyImage releases the data together with the image by
    // calling free.
    image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixel (300, 520) gets red 44, green 8 and blue 16 + 2 = 18. Red and green repeat
            // every 256 pixels; blue tells those tiles apart up to 4096 pixels each way, so with
            // eight-bit channels a captured colour gives its position.
            const unsigned red = x % 256, green = y % 256, blue = (16 * (x / 256) + y / 256) % 256;
            // Goes through XPutPixel rather than writing the buffer directly, so the visual's
            // pixel size and byte order are taken care of.
            XPutPixel(image, x, y,
                      channel(visual->red_mask, red) | channel(visual->green_mask, green) |
                          channel(visual->blue_mask, blue));
        }
    return image;
}

// WM_NAME of type STRING is Latin-1: the UTF-8 title's characters up to U+00FF, others as "?".
std::string latin1(const std::string& utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
        } else if ((lead & 0xe0) == 0xc0 && at + 1 < utf8.size() && lead <= 0xc3) {
            // Lead bytes up to 0xc3 cover exactly U+0080 to U+00FF. "é" is C3 A9: (3 << 6) | 0x29
            // gives 0xE9, its Latin-1 code.
            out.push_back(static_cast<char>(((lead & 0x1f) << 6) | (static_cast<unsigned char>(utf8[++at]) & 0x3f)));
        } else {
            // One "?" for the whole character: the continuation bytes that follow are skipped, so
            // a three-byte dash does not turn into three marks.
            out.push_back('?');
            while (at + 1 < utf8.size() && (static_cast<unsigned char>(utf8[at + 1]) & 0xc0) == 0x80)
                ++at;
        }
    }
    return out;
}

// Writes WM_NAME in both cases and adds the UTF-8 property unless legacy is set, so a reader of
// the legacy window has only the Latin-1 text to go by. Lengths are in bytes, without a
// terminator.
void set_title(Display* display, Window window, const std::string& title, bool legacy) {
    const std::string legacy_text = latin1(title);
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(legacy_text.data()), static_cast<int>(legacy_text.size()));
    if (!legacy)
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

// Holds at most one TCP connection to the loopback address and reports each change through say.
// m_socket is the whole state: -1 means disconnected, anything else is an open descriptor this
// object owns and closes when destroyed.
class Rojo {
public:
    explicit Rojo(int port) : m_port(port) {}
    ~Rojo() { drop(); }

    // Closes an open connection, otherwise tries to make one. The connect is a blocking call, so
    // the event loop stands still until it succeeds or fails. A failure leaves the object
    // disconnected and the next toggle tries again.
    void toggle() {
        if (m_socket >= 0) {
            drop();
            say("disconnected");
            return;
        }
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Saved before drop, whose close may change errno. This branch also serves a failed
            // socket call, as the || then skips connect.
            const int error = errno;
            drop();
            say("connect-failed " + std::to_string(error));
            return;
        }
        say("connected");
    }

private:
    // Can be called in any state: without a socket it does nothing but set -1 again, so the
    // destructor needs no check of its own.
    void drop() {
        if (m_socket >= 0)
            close(m_socket);
        m_socket = -1;
    }

    int m_port;
    int m_socket = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!options.log.empty())
        g_log = std::fopen(options.log.c_str(), "a");
    // The handlers only set the flag; the loop does the actual leaving, so the cleanup at the end
    // of main still runs.
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });
    // A write to a pipe whose reader has gone then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        usage("cannot open the display");
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const Window root = RootWindow(display, screen);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    // StructureNotifyMask brings the map, configure and destroy events handled below.
    // ClientMessage needs no mask: it arrives regardless.
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    // Uses the same visual and depth that painted_image gets later; XPutImage fails with BadMatch
    // if the image's depth differs from the window's.
    const Window window = XCreateWindow(display, root, options.x, options.y, options.width, options.height, 0,
                                        depth, InputOutput, visual, CWBackPixel | CWEventMask, &attributes);

    // From here to XMapWindow everything is set on the unmapped window, so that a window manager
    // finds title, class, pid and state in place when it first handles the window.
    set_title(display, window, options.title, options.legacy_title);
    XClassHint class_hint{};
    // A copy, because XClassHint takes pointers to non-const characters and options is const.
    std::string name = options.window_class;
    class_hint.res_name = name.data();
    class_hint.res_class = name.data();
    XSetClassHint(display, window, &class_hint);
    XSizeHints size_hints{};
    // Marks position and size as chosen by the user, which window managers usually respect more
    // than a program's own wish.
    size_hints.flags = USPosition | USSize;
    size_hints.x = options.x;
    size_hints.y = options.y;
    size_hints.width = options.width;
    size_hints.height = options.height;
    XSetWMNormalHints(display, window, &size_hints);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    // Asks the window manager to give the window keyboard focus, without which the key lines would
    // normally not appear.
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display, window, &wm_hints);
    if (!options.no_pid) {
        // Has to be a long: Xlib reads format 32 property data as an array of longs, even where a
        // long has 64 bits.
        const long pid = options.pid.value_or(static_cast<long>(getpid()));
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With this protocol announced, a window manager asks for closing by a message instead of
    // cutting the connection, which is what makes "close-asked" possible.
    XSetWMProtocols(display, window, &delete_window, 1);
    // A client may write _NET_WM_STATE itself only before mapping; afterwards a change has to be
    // requested from the window manager.
    if (options.maximized) {
        const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                               XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 2);
    }

    XImage* image = nullptr;
    int image_width = 0, image_height = 0;
    // Keeps one picture and paints it anew only when the size differs, so repeated exposures at
    // the same size cost just a copy. The image can be null afterwards, which the Expose case
    // checks.
    auto ensure_image = [&](int width, int height) {
        if (image && image_width == width && image_height == height)
            return;
        if (image)
            XDestroyImage(image);
        image = painted_image(display, visual, depth, width, height);
        image_width = width;
        image_height = height;
    };
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XMapWindow(display, window);

    // Zero is never a window's id, so no MapNotify matches the dialog before it has been created.
    Window dialog = 0;
    // "ready" needs both mapped and painted, in whichever order they come; announced makes sure it
    // is printed once.
    bool mapped = false, painted = false, announced = false;
    // Names of the keys now down. Being a set, it takes a repeated press without counting it
    // twice, and one release clears the key.
    std::set<std::string> held;
    // Stays empty unless both the port and the chord were given; key events are then only
    // reported.
    std::optional<Rojo> rojo;
    if (options.rojo_port > 0 && !options.chord.empty())
        rojo.emplace(options.rojo_port);
    bool toggle_due = false;
    std::chrono::steady_clock::time_point toggle_at{};

    const int x_fd = ConnectionNumber(display);
    while (!g_stop) {
        // Emptied before waiting, because Xlib may already have read events into its own queue,
        // where select on the socket cannot see them.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case MapNotify:
                if (event.xmap.window == window) {
                    mapped = true;
                } else if (event.xmap.window == dialog) {
                    say("dialog " + std::to_string(dialog));
                }
                break;
            case ConfigureNotify:
                // Zero width and height clear the whole window and True asks for Expose events, so
                // after a move or resize the repaint goes through the Expose case with the new
                // size.
                if (event.xconfigure.window == window)
                    XClearArea(display, window, 0, 0, 0, 0, True);
                break;
            case Expose:
                if (event.xexpose.window == window) {
                    XWindowAttributes now;
                    // Asks for the current size because the event describes only the exposed
                    // rectangle, which may be a part of the window.
                    XGetWindowAttributes(display, window, &now);
                    ensure_image(now.width, now.height);
                    // Copies just the exposed rectangle, with equal source and target coordinates,
                    // so the colour at each window position follows the formula.
                    if (image)
                        XPutImage(display, window, gc, image, event.xexpose.x, event.xexpose.y, event.xexpose.x,
                                  event.xexpose.y, event.xexpose.width, event.xexpose.height);
                    // count tells how many Expose events of the same series still follow; at 0 the
                    // last piece has been drawn.
                    if (event.xexpose.count == 0)
                        painted = true;
                }
                break;
            case KeyPress:
            case KeyRelease: {
                // Index 0 is the key without modifiers, so a letter is reported as "a" even with
                // Shift down and its press and release carry the same name, which held relies on.
                const KeySym symbol = XLookupKeysym(&event.xkey, 0);
                const char* text = XKeysymToString(symbol);
                // A keysym without a name is reported as its decimal number.
                const std::string key = text ? text : std::to_string(symbol);
                const bool press = event.type == KeyPress;
                say(std::string(press ? "press " : "release ") + key);
                if (press) {
                    // Inserted before the chord is checked, since the key just pressed is itself
                    // part of the chord.
                    held.insert(key);
                    // For Control_L,Shift_L,F5 only a press of F5 gets past this test; pressing
                    // Control_L last, with the others down, toggles nothing.
                    if (rojo && key == options.chord.back()) {
                        bool complete = true;
                        for (const auto& part : options.chord)
                            complete = complete && held.count(part) > 0;
                        if (complete) {
                            // Only sets a deadline, so key events are still read and reported
                            // during the delay. A chord that comes again before the deadline moves
                            // it, and the two make a single toggle.
                            toggle_due = true;
                            toggle_at = std::chrono::steady_clock::now() +
                                        std::chrono::microseconds(static_cast<long long>(options.connect_delay * 1e6));
                        }
                    }
                } else {
                    held.erase(key);
                }
                break;
            }
            case ClientMessage:
                // The message's first item names the protocol; other client messages are ignored.
                if (event.xclient.window == window && static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
                    say("close-asked");
                    if (!options.hold)
                        g_stop = 1;
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window)
                    g_stop = 1;
                break;
            default:
                break;
            }
        }
        // Sits outside the event switch so that it is checked after each batch, whichever of the
        // two events came last.
        if (mapped && painted && !announced) {
            announced = true;
            // Waits until the server has carried out the drawing requests, so a test that captures
            // on "ready" finds the picture there.
            XSync(display, False);
            say("ready " + std::to_string(window) + " " + std::to_string(getpid()));
            if (options.dialog) {
                // Created only after "ready" has been printed, so the dialog line comes after it.
                dialog = XCreateSimpleWindow(display, root, options.x + 40, options.y + 40, 240, 120, 0,
                                             WhitePixel(display, screen), WhitePixel(display, screen));
                // Selected before mapping, otherwise the MapNotify that prints the dialog line
                // could be missed.
                XSelectInput(display, dialog, StructureNotifyMask);
                set_title(display, dialog, "Save changes?", false);
                XSetTransientForHint(display, dialog, window);
                XMapRaised(display, dialog);
            }
        }
        // toggle_due is set only when rojo holds a value, so the access below needs no further
        // test.
        if (toggle_due && std::chrono::steady_clock::now() >= toggle_at) {
            toggle_due = false;
            rojo->toggle();
        }
        // Sends the requests Xlib has buffered; the loop is about to sleep and they could
        // otherwise wait until it wakes.
        XFlush(display);
        if (g_stop)
            break;

        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(x_fd, &readable);
        // Bounds the sleep when no toggle is due, so a signal that lands between the g_stop test
        // and select is noticed within a second.
        timeval wait{1, 0};
        if (toggle_due) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(toggle_at -
                                                                                     std::chrono::steady_clock::now());
            // Clamped at zero because select rejects a negative timeout, which would end the loop
            // below. With 2500000 microseconds left, the wait is 2 seconds and 500000
            // microseconds.
            const long long micros = left.count() > 0 ? left.count() : 0;
            wait.tv_sec = static_cast<time_t>(micros / 1000000);
            wait.tv_usec = static_cast<suseconds_t>(micros % 1000000);
        }
        // A display that goes away ends the program through Xlib's own I/O error handler.
        if (select(x_fd + 1, &readable, nullptr, nullptr, &wait) < 0 && errno != EINTR)
            break;
    }
    // Image and graphics context go first, as the context needs the display connection still open.
    if (image)
        XDestroyImage(image);
    XFreeGC(display, gc);
    XCloseDisplay(display);
    if (g_log)
        std::fclose(g_log);
    return 0;
}
