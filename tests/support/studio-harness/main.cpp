// The stand-in for Roblox Studio: reads its arguments, then runs one event loop over the control
// lines on stdin, curl's sockets, the child peers' pipes and the engine's timers. Standard output
// is the control channel; everything else goes to stderr.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.hpp"
#include "http.hpp"

namespace {

using namespace corvanta::studio_harness;

// Runs a single-threaded loop that carries events between the outside world and the Lua engine.
// main() prepares descriptors, signals and curl, then Harness::run() repeats one pass: step the
// engine, poll everything together, then handle signals, stdin, child peers and finished requests.
// The engine calls back into Harness through HostActions, often while one of those handlers is
// still running, so an engine call may clear m_running or change m_peers under its caller. Code
// after such a call therefore checks m_running and looks peers up again by name. Once the loop
// stops, the remaining children are ended before the exit event is written.
constexpr std::size_t k_read_block = 65536;
// Even with nothing due the engine is stepped this often, so a fault in its timers cannot stall it.
constexpr int k_longest_wait_ms = 1000;
// Shared by all children ended together, not granted to each in turn.
constexpr int k_child_grace_ms = 2000;

constexpr const char* k_usage =
    "usage: studio-harness --plugins DIR [--peer edit|server|client] [--place NAME] [--place-id N]\n"
    "                      [--game-id N] [--player-id N] [--scale S] [--no-test-service] [--no-loadstring]\n"
    "                      [--history N]\n";

[[noreturn]] void usage_exit(const std::string& reason) {
    std::fprintf(stderr, "studio-harness: %s\n%s", reason.c_str(), k_usage);
    std::exit(2);
}

// The whole text must be consumed: "12" and "-5" pass, while "", "+5", "12x" and a number too
// large for long long all end in usage_exit().
long long integer_read(std::string_view option, std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        usage_exit(std::string(option) + " wants a whole number, not \"" + std::string(text) + "\"");
    return value;
}

Options options_read(int argc, char** argv) {
    Options options;
    bool plugins_given = false;
    for (int at = 1; at < argc; ++at) {
        const std::string_view option = argv[at];
        if (option == "--no-test-service") {
            options.no_test_service = true;
            continue;
        }
        if (option == "--no-loadstring") {
            options.no_loadstring = true;
            continue;
        }
        // An option is checked against this table before its value is taken, so a misspelt last
        // option is reported as unknown, not as lacking a value. The chain below ends in a plain
        // else that means --scale: an option added here without its own branch would be parsed as
        // a scale.
        static constexpr std::string_view valued[] = {"--plugins", "--peer",      "--place", "--place-id",
                                                      "--game-id", "--player-id", "--scale", "--history"};
        if (std::find(std::begin(valued), std::end(valued), option) == std::end(valued))
            usage_exit("unknown option \"" + std::string(option) + "\"");
        if (at + 1 >= argc)
            usage_exit(std::string(option) + " wants a value");
        const std::string value = argv[++at];
        if (option == "--plugins") {
            options.plugins = value;
            plugins_given = true;
        } else if (option == "--peer") {
            if (value != "edit" && value != "server" && value != "client")
                usage_exit("--peer is edit, server or client, not \"" + value + "\"");
            options.peer = value;
        } else if (option == "--place") {
            options.place = value;
        } else if (option == "--place-id") {
            options.place_id = integer_read(option, value);
        } else if (option == "--game-id") {
            options.game_id = integer_read(option, value);
        } else if (option == "--player-id") {
            options.player_id = integer_read(option, value);
        } else if (option == "--history") {
            options.history = integer_read(option, value);
            if (options.history < 0)
                usage_exit("--history cannot be negative");
        } else {
            char* end = nullptr;
            const double scale = std::strtod(value.c_str(), &end);
            // strtod leaves end at the first character it did not use, so "2x" fails on the 'x'.
            // An empty value needs its own test because end then points at the terminator, as
            // after a good number. "inf", "nan" and "1e999" fail isfinite().
            if (value.empty() || *end != '\0' || !std::isfinite(scale) || scale <= 0)
                usage_exit("--scale wants a positive number, not \"" + value + "\"");
            options.scale = scale;
        }
    }
    if (!plugins_given)
        usage_exit("--plugins is required");
    return options;
}

void sleep_ms(int ms) {
    timespec pause{ms / 1000, long(ms % 1000) * 1000000L};
    // On EINTR nanosleep stores the time left in pause, so the next round sleeps only the rest.
    while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
    }
}

// Follows the shell's convention: a child that returns 3 gives 3, one killed by SIGTERM (15) gives
// 143.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Setting the descriptor to -1 makes a second close do nothing and marks that end as closed for
// the tests elsewhere. It also keeps a number the system may reuse from being closed by mistake.
void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A playtest's server or client: this same program, talking JSON lines over two pipes.
struct Peer {
    // Valid for kill() and waitpid() only while reaped is false; after that the system may give
    // the number to another process.
    pid_t pid = -1;
    int input = -1;   // the child's stdin, non-blocking
    int output = -1;  // the child's stdout, non-blocking
    // Whole lines the pipe had no room for yet; wait() asks for POLLOUT only while this is not
    // empty.
    std::string unsent;
    // Output after the last newline, kept until the rest of its line arrives or the pipe ends.
    std::string partial;
    // Set once waitpid() has collected the child. Its exit is reported only when output is closed
    // too, so its last lines reach the engine first.
    bool reaped = false;
    int code = 0;
};

class Harness final : public HostActions {
public:
    // The engine keeps a reference to the options, so it is given the member and not the
    // parameter, which dies with the constructor. m_options must stay declared before m_engine.
    Harness(Options options, int control, int signals)
        : m_options(std::move(options)), m_control(control), m_signals(signals), m_engine(m_options, *this) {}

    // Returns 1 without an exit event when the engine fails to load. Otherwise the result is the
    // code given to exit(), or 0 when a signal, the end of stdin or a lost control reader stopped
    // the loop.
    int run() {
        if (!m_engine.load())
            return 1;
        m_engine.start();
        while (m_running) {
            const std::optional<double> due = m_engine.step();
            if (!m_running)
                break;
            wait(due);
            // Runs before peers_serve(), so a child that has just ended is already marked as
            // reaped when its pipes are served.
            signals_read();
            if (m_running)
                stdin_read();
            peers_serve();
            // perform() has already taken these outcomes out of the client; those left after the
            // engine asks to exit are dropped.
            for (const HttpOutcome& outcome : m_http.perform())
                if (m_running)
                    m_engine.http_done(outcome);
        }
        peers_end();
        emit(R"({"event":"exit"})");
        return m_exit_code;
    }

    // Returns once the whole line is written or the reader is found gone. In the second case
    // m_control becomes -1, so later calls return at once and the loop winds down.
    void emit(std::string_view line) override {
        if (m_control < 0)
            return;
        std::string text(line);
        text.push_back('\n');
        std::string_view rest = text;
        // Blocking on purpose: the channel is the reader's, and a control line is never dropped.
        while (!rest.empty()) {
            const ssize_t wrote = ::write(m_control, rest.data(), rest.size());
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0 && errno == EAGAIN) {
                // Whoever started us may have handed over a non-blocking descriptor.
                pollfd writable{m_control, POLLOUT, 0};
                ::poll(&writable, 1, -1);
                continue;
            }
            if (wrote <= 0) {
                // Nobody reads any more: the one who started us has gone.
                close_fd(m_control);
                m_running = false;
                return;
            }
            rest.remove_prefix(std::size_t(wrote));
        }
    }

    void http(std::uint64_t ticket, HttpRequest request) override { m_http.start(ticket, std::move(request)); }

    Spawned spawn(const std::string& name, const std::vector<std::string>& args) override {
        if (m_peers.contains(name))
            return {-1, "a peer named " + name + " is running"};
        int input[2], output[2], report[2];
        if (pipe2(input, O_CLOEXEC) < 0)
            return {-1, std::string("pipe: ") + std::strerror(errno)};
        if (pipe2(output, O_CLOEXEC) < 0) {
            const int error = errno;
            ::close(input[0]), ::close(input[1]);
            return {-1, std::string("pipe: ") + std::strerror(error)};
        }
        if (pipe2(report, O_CLOEXEC) < 0) {
            const int error = errno;
            ::close(input[0]), ::close(input[1]), ::close(output[0]), ::close(output[1]);
            return {-1, std::string("pipe: ") + std::strerror(error)};
        }
        // Built before fork() because allocating memory in the child is not async-signal-safe. The
        // pointers borrow from args, which outlives the exec.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("studio-harness"));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec.
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::close_range(3, ~0U, 0);  // curl's sockets among them
            // The blocked signals and the ignored SIGPIPE that main() sets up would both survive
            // exec, so the child restores the defaults first.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            ::execv("/proc/self/exe", argv.data());
            const int error = errno;
            [[maybe_unused]] const ssize_t wrote = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        // Saved first, since the close() calls may overwrite errno.
        const int fork_error = errno;
        ::close(input[0]), ::close(output[1]), ::close(report[1]);
        if (pid < 0) {
            ::close(input[1]), ::close(output[0]), ::close(report[0]);
            return {-1, std::string("fork: ") + std::strerror(fork_error)};
        }
        // The report pipe closes at exec; an errno in it means exec failed.
        int exec_error = 0;
        ssize_t got;
        while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        if (got > 0) {
            ::close(input[1]), ::close(output[0]);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return {-1, std::string("exec: ") + std::strerror(exec_error)};
        }
        // Only the parent's ends become non-blocking. The child's ends are separate open
        // descriptions and keep blocking, as ordinary stdin and stdout do.
        fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
        fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
        m_peers[name] = Peer{pid, input[1], output[0]};
        return {pid, {}};
    }

    bool send(const std::string& name, std::string_view line) override {
        const auto found = m_peers.find(name);
        if (found == m_peers.end())
            return false;
        Peer& peer = found->second;
        // The peer still exists but its stdin is closed: the line is dropped and the call still
        // returns true, since false means an unknown name. The engine learns of the end through
        // peer_exit().
        if (peer.input < 0)
            return true;
        peer.unsent.append(line);
        peer.unsent.push_back('\n');
        // Tries at once, so a short line normally leaves without waiting for the next poll; what
        // does not fit stays in unsent.
        peer_write(peer);
        return true;
    }

    // Holds up the loop until the child is reaped. The entry is erased here, so peers_serve()
    // never reports this exit to the engine.
    bool kill(const std::string& name) override {
        const auto found = m_peers.find(name);
        if (found == m_peers.end())
            return false;
        std::vector<Peer*> ending{&found->second};
        children_end(ending);
        m_peers.erase(found);
        return true;
    }

    // Only asks the loop to stop: the engine call that led here still returns normally, and run()
    // then ends the children.
    void exit(int code) override {
        m_exit_code = code;
        m_running = false;
    }

private:
    void wait(std::optional<double> due) {
        int timeout = k_longest_wait_ms;
        // Rounds up so the poll does not end just before the thread is due and spin: 0.0123 s
        // becomes 13 ms. An overdue negative value becomes 0, and 5 s is cut to 1000 ms.
        if (due && std::isfinite(*due))
            timeout = int(std::clamp(std::ceil(*due * 1000), 0.0, double(k_longest_wait_ms)));
        // Rebuilt on each pass because peers come and go and their descriptors close.
        m_polled.clear();
        m_polled.push_back({m_signals, POLLIN, 0});
        if (m_stdin_open)
            m_polled.push_back({STDIN_FILENO, POLLIN, 0});
        for (auto& [name, peer] : m_peers) {
            if (peer.output >= 0)
                m_polled.push_back({peer.output, POLLIN, 0});
            // A pipe with room is always writable, so polling it with nothing to send would make
            // every wait return at once.
            if (peer.input >= 0 && !peer.unsent.empty())
                m_polled.push_back({peer.input, POLLOUT, 0});
        }
        std::vector<curl_waitfd> extra;
        for (const pollfd& fd : m_polled)
            extra.push_back({fd.fd, short(fd.events == POLLIN ? CURL_WAIT_POLLIN : CURL_WAIT_POLLOUT), 0});
        m_http.wait(extra, timeout);
        // curl reports only POLLIN and POLLOUT; a hang-up alone shows here, without waiting.
        ::poll(m_polled.data(), m_polled.size(), 0);
    }

    // Gives 0 for a descriptor that was not in the last poll, such as one of a peer spawned during
    // this pass. If that peer reuses a number closed in the same pass it sees the old bits, and
    // its non-blocking pipe then answers with EAGAIN.
    short revents(int fd) const {
        for (const pollfd& polled : m_polled)
            if (polled.fd == fd)
                return polled.revents;
        return 0;
    }

    void signals_read() {
        if (!revents(m_signals))
            return;
        signalfd_siginfo info;
        bool child_ended = false;
        // Reads until the non-blocking descriptor is empty. Any handled signal other than SIGCHLD
        // stops the loop.
        while (::read(m_signals, &info, sizeof info) == ssize_t(sizeof info)) {
            if (info.ssi_signo == SIGCHLD)
                child_ended = true;
            else
                m_running = false;
        }
        if (!child_ended)
            return;
        // Several children ending together may raise only one SIGCHLD, so each unreaped peer is
        // asked by pid. WNOHANG returns 0 for those still running.
        for (auto& [name, peer] : m_peers) {
            int status = 0;
            if (!peer.reaped && waitpid(peer.pid, &status, WNOHANG) == peer.pid) {
                peer.reaped = true;
                peer.code = exit_code_of(status);
            }
        }
    }

    void stdin_read() {
        if (!m_stdin_open || !revents(STDIN_FILENO))
            return;
        char block[k_read_block];
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // End of input stops the harness, but a last line without a newline is handed over first.
        // A read error other than the two above is treated the same way.
        if (got <= 0) {
            m_stdin_open = false;
            if (!m_stdin_partial.empty())
                m_engine.control(m_stdin_partial);
            m_running = false;
            return;
        }
        m_stdin_partial.append(block, std::size_t(got));
        std::size_t start = 0;
        // With "a\n\nb" buffered, the engine gets "a", the empty line is skipped and "b" stays for
        // the next read. The views point into m_stdin_partial, so it is trimmed only after the
        // loop.
        for (std::size_t end; m_running && (end = m_stdin_partial.find('\n', start)) != std::string::npos;
             start = end + 1)
            if (end > start)
                m_engine.control(std::string_view(m_stdin_partial).substr(start, end - start));
        m_stdin_partial.erase(0, start);
    }

    // Engine calls may spawn or kill peers, so each is looked up again by name after every call.
    void peers_serve() {
        std::vector<std::string> names;
        for (const auto& [name, peer] : m_peers)
            names.push_back(name);
        for (const std::string& name : names) {
            auto found = m_peers.find(name);
            if (found == m_peers.end())
                continue;
            Peer& peer = found->second;
            if (peer.input >= 0 && !peer.unsent.empty() && revents(peer.input))
                peer_write(peer);
            if (peer.output >= 0 && revents(peer.output))
                peer_read(name);
            found = m_peers.find(name);
            // Both conditions are needed, in either order: output closed means every line was
            // read, reaped means the exit code is known.
            if (found == m_peers.end() || found->second.output >= 0 || !found->second.reaped)
                continue;
            const int code = found->second.code;
            close_fd(found->second.input);
            // Erased before the engine hears of it, so its handler may spawn a new peer under the
            // same name. The code was copied out above for that reason.
            m_peers.erase(found);
            if (m_running)
                m_engine.peer_exit(name, code);
        }
    }

    void peer_write(Peer& peer) {
        while (!peer.unsent.empty()) {
            const ssize_t wrote = ::write(peer.input, peer.unsent.data(), peer.unsent.size());
            if (wrote < 0 && errno == EINTR)
                continue;
            // The pipe is full; what is left goes out when a later poll reports room.
            if (wrote < 0 && errno == EAGAIN)
                return;
            if (wrote <= 0) {
                // The child has closed its stdin or gone; its exit is reported when it is reaped.
                peer.unsent.clear();
                close_fd(peer.input);
                return;
            }
            peer.unsent.erase(0, std::size_t(wrote));
        }
    }

    void peer_read(const std::string& name) {
        char block[k_read_block];
        std::string lines;
        bool ended = false;
        {
            // The reference ends with this block: complete lines are moved to a local string
            // first, because the engine calls below may erase the peer.
            Peer& peer = m_peers.at(name);
            const ssize_t got = ::read(peer.output, block, sizeof block);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            if (got <= 0) {
                ended = true;
                close_fd(peer.output);
                // The final unterminated line gets a newline, so the loop below delivers it like
                // the others.
                lines = std::move(peer.partial);
                if (!lines.empty())
                    lines.push_back('\n');
                peer.partial.clear();
            } else {
                peer.partial.append(block, std::size_t(got));
                const auto last = peer.partial.rfind('\n');
                if (last == std::string::npos)
                    return;
                // If partial held {"a" and the block brings :1} with a newline and then {"b",
                // lines gets the complete {"a":1} and {"b" stays behind.
                lines = peer.partial.substr(0, last + 1);
                peer.partial.erase(0, last + 1);
            }
        }
        std::size_t start = 0;
        for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
            // A line's handling may kill this peer; the rest of its lines go with it.
            if (!m_running || !m_peers.contains(name))
                return;
            if (end > start)
                m_engine.peer_line(name, std::string_view(lines).substr(start, end - start));
        }
        if (ended) {
            // A child that closed its stdout without exiting must not keep the loop waiting on it.
            const auto found = m_peers.find(name);
            // A child that is dead but not yet reaped still holds its pid, so the signal reaches
            // nobody else and has no effect.
            if (found != m_peers.end() && !found->second.reaped)
                ::kill(found->second.pid, SIGTERM);
        }
    }

    // Ends children as Stop does: their stdin closes and they get SIGTERM; any still there after the
    // grace period is killed. None of them is reported to the engine.
    void children_end(const std::vector<Peer*>& ending) {
        for (Peer* peer : ending) {
            close_fd(peer->input);
            close_fd(peer->output);
            if (!peer->reaped)
                ::kill(peer->pid, SIGTERM);
        }
        // The first check comes before any sleep, so an empty list or children already gone return
        // at once. Otherwise it looks every 5 ms until 2000 ms of sleep have passed.
        for (int waited = 0;; waited += 5) {
            bool all_reaped = true;
            for (Peer* peer : ending) {
                int status = 0;
                if (!peer->reaped && waitpid(peer->pid, &status, WNOHANG) == peer->pid)
                    peer->reaped = true;
                all_reaped = all_reaped && peer->reaped;
            }
            if (all_reaped)
                return;
            if (waited >= k_child_grace_ms)
                break;
            sleep_ms(5);
        }
        for (Peer* peer : ending)
            if (!peer->reaped) {
                ::kill(peer->pid, SIGKILL);
                // SIGKILL cannot be caught or ignored, so this wait needs no limit of its own.
                while (waitpid(peer->pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                peer->reaped = true;
            }
    }

    void peers_end() {
        std::vector<Peer*> ending;
        // Pointers into the map stay valid because nothing is added or erased until children_end()
        // returns.
        for (auto& [name, peer] : m_peers)
            ending.push_back(&peer);
        children_end(ending);
        m_peers.clear();
    }

    Options m_options;
    HttpClient m_http;
    int m_control;
    int m_signals;
    std::map<std::string, Peer> m_peers;
    // Holds the results of the last poll; the handlers of the same pass read them through
    // revents().
    std::vector<pollfd> m_polled;
    std::string m_stdin_partial;
    bool m_stdin_open = true;
    bool m_running = true;
    int m_exit_code = 0;
    // Last, so that it goes first: finalizers run as the Lua state closes may still call the host.
    Engine m_engine;
};

// Descriptors 0 to 2 open, so that no pipe of ours can land on one of them.
void standard_streams_ensure() {
    // open() returns the lowest free number. Going upwards, everything below fd is already open,
    // so each gap is filled by exactly the descriptor it lacks.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = options_read(argc, argv);
    standard_streams_ensure();

    // Signals arrive as reads in the loop; blocking them first makes every later thread inherit that.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&handled, signal_number);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    // Writing to a pipe nobody reads now fails with EPIPE instead of ending the process; emit()
    // and peer_write() rely on that to notice a reader that has gone.
    signal(SIGPIPE, SIG_IGN);
    // Non-blocking because signals_read() reads until nothing is left and would otherwise hang on
    // its last read.
    const int signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) {
        std::fprintf(stderr, "studio-harness: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    // The control channel gets a descriptor of its own, and fd 1 goes to stderr, so a stray write to
    // stdout (Lua's print, a library's warning) cannot break a control line.
    const int control = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // The copy has to be taken before dup2() replaces fd 1, or the original stdout would be lost.
    if (control < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "studio-harness: cannot set up the control channel: %s\n", std::strerror(errno));
        return 1;
    }

    // Comes before Harness is built, since its HttpClient creates a multi handle in its
    // constructor.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("studio-harness: curl_global_init failed\n", stderr);
        return 1;
    }
    int code = 0;
    {
        // The inner block destroys the harness, and with it the curl handles, before
        // curl_global_cleanup() runs.
        Harness harness(std::move(options), control, signals);
        code = harness.run();
    }
    curl_global_cleanup();
    return code;
}
