// Children on a pseudo-terminal: this process keeps the master side, non-blocking, read and
// written by one thread; the child leads a session of its own on the slave side, started directly
// or by a job's holder.
#include "platform/process/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "platform/linux/base/os_error.hpp"
#include "platform/linux/base/unique_fd.hpp"
#include "platform/linux/process/child_start.hpp"
#include "platform/linux/process/held_job.hpp"
#include "platform/linux/process/process_tree.hpp"
#include "platform/process/input_queue.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::platform {

namespace {

// Room past the bound for Ctrl-C, which is what unsticks a terminal whose queue is full.
constexpr std::size_t k_urgent_room = 4096;
constexpr char k_interrupt = '\x03';

UniqueFd slave_open(int master) {
    // Opening through the master itself cannot reach another terminal that reused the name.
    UniqueFd slave(::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave)
        return slave;
    char name[PATH_MAX];
    if (::ptsname_r(master, name, sizeof name) != 0)
        return UniqueFd();
    return UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

class LinuxPty final : public Pty {
public:
    LinuxPty(UniqueFd master, UniqueFd wake, StartedChild child)
        : m_master(std::move(master)), m_wake(std::move(wake)), m_pid(child.pid), m_handle(std::move(child.handle)),
          m_exit(child.pid, std::move(child.holder)) {}

    int pid() const override { return m_pid; }

    core::Result<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            const bool pending = input_flush();
            const int held_ms = hold_left_ms();
            const short wanted = static_cast<short>((held_ms < 0 ? POLLIN : 0) | (pending ? POLLOUT : 0));
            pollfd ready[2] = {{m_master.get(), wanted, 0}, {m_wake.get(), POLLIN, 0}};
            const int polled = ::poll(ready, 2, held_ms);
            if (polled < 0) {
                if (errno == EINTR)
                    continue;
                return os_error();
            }
            if (polled == 0)
                continue;
            if (ready[1].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!::read(m_wake.get(), &count, sizeof count);
            }
            if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::read(m_master.get(), buffer.data(), buffer.size());
            if (got > 0)
                return gather(buffer, static_cast<std::size_t>(got));
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Every holder of the slave side closed it (EIO): the child and its jobs are gone.
            if (got == 0 || errno == EIO) {
                input_close();
                return std::size_t{0};
            }
            return os_error();
        }
    }

    // The line discipline hands over at most 4 KB a read. What a busy child has already written
    // is taken in the same read, for at most 4 ms, so that a burst leaves as a few large reads
    // instead of hundreds of small ones; a lone echo waits a millisecond at most.
    std::size_t gather(std::span<char> buffer, std::size_t total) {
        constexpr int k_gather_wait_ms = 1;
        constexpr auto k_gather_for = std::chrono::milliseconds(4);
        const auto until = std::chrono::steady_clock::now() + k_gather_for;
        while (total < buffer.size() && std::chrono::steady_clock::now() < until) {
            pollfd ready{m_master.get(), POLLIN, 0};
            if (::poll(&ready, 1, k_gather_wait_ms) <= 0 || !(ready.revents & POLLIN))
                break;
            ssize_t more = ::read(m_master.get(), buffer.data() + total, buffer.size() - total);
            if (more <= 0)
                break;
            total += static_cast<std::size_t>(more);
        }
        return total;
    }

    void hold(std::chrono::milliseconds longest) override {
        const auto until = std::chrono::steady_clock::now() + longest;
        m_held_until.store(std::max<std::int64_t>(1, until.time_since_epoch().count()));
    }

    void release() override {
        m_held_until.store(0);
        wake();
    }

    PtyInput write(std::string_view bytes) override {
        std::lock_guard guard(m_input_lock);
        if (m_input_closed)
            return PtyInput::Closed;
        if (!m_input.push(bytes))
            return PtyInput::Full;
        wake();
        return PtyInput::Queued;
    }

    PtyInput interrupt() override {
        std::lock_guard guard(m_input_lock);
        if (m_input_closed)
            return PtyInput::Closed;
        // The master answers with the slave's modes. A signal passes the bytes the kernel still
        // holds for a program that does not read, which the byte itself would wait behind.
        termios modes{};
        if (::tcgetattr(m_master.get(), &modes) == 0 && (modes.c_lflag & ISIG) && modes.c_cc[VINTR] == k_interrupt &&
            ::ioctl(m_master.get(), TIOCSIG, SIGINT) == 0)
            return PtyInput::Queued;
        if (!m_input.push_urgent(std::string_view(&k_interrupt, 1), k_urgent_room))
            return PtyInput::Full;
        wake();
        return PtyInput::Queued;
    }

    core::Result<void> resize(std::uint16_t cols, std::uint16_t rows) override {
        winsize size{};
        size.ws_col = cols;
        size.ws_row = rows;
        if (::ioctl(m_master.get(), TIOCSWINSZ, &size) < 0)
            return os_error();
        return {};
    }

    std::optional<int> wait() override { return m_exit.wait(); }

    void kill() override {
        if (m_handle)
            pidfd_send_signal(m_handle.get(), SIGKILL);
    }

private:
    // -1 while output is taken; otherwise the milliseconds the hold still lasts (at least 1).
    int hold_left_ms() {
        std::int64_t until = m_held_until.load();
        if (until == 0)
            return -1;
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        if (now >= until) {
            m_held_until.compare_exchange_strong(until, 0);
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::duration(until - now));
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 60000));
    }

    void wake() {
        std::uint64_t one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
    }

    // Writes what the terminal takes now; answers whether input still waits.
    bool input_flush() {
        std::lock_guard guard(m_input_lock);
        while (!m_input.empty()) {
            std::string_view front = m_input.front();
            ssize_t written = ::write(m_master.get(), front.data(), front.size());
            if (written > 0) {
                m_input.consume(static_cast<std::size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno == EAGAIN)
                return true;
            // The terminal refuses input for good; the reader learns its end next.
            m_input.clear();
            return false;
        }
        return false;
    }

    void input_close() {
        std::lock_guard guard(m_input_lock);
        m_input_closed = true;
        m_input.clear();
    }

    UniqueFd m_master;
    UniqueFd m_wake;  // eventfd: input was queued
    int m_pid;
    UniqueFd m_handle;  // pidfd of the child
    ChildExit m_exit;

    std::atomic<std::int64_t> m_held_until{0};  // steady-clock ticks; 0 while output is taken

    std::mutex m_input_lock;
    InputQueue m_input{pty_input_limit};
    bool m_input_closed = false;
};

}  // namespace

core::Result<std::unique_ptr<Pty>> Pty::spawn(const PtySpawn& spawn, Job* job) {
    auto start_failure = [&](int code) {
        return core::fail(fmt::format("could not start `{}` in `{}`: {}", spawn.program, spawn.cwd, os_error_text(code)));
    };
    auto terminal_failure = [](int code) {
        return core::fail(fmt::format("could not open a pseudo-terminal: {}", os_error_text(code)));
    };
    auto* held_job = static_cast<HeldJob*>(job);

    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return terminal_failure(errno);
    // Input is queued and written only as the terminal takes it: a program that does not read
    // must never hold up whoever types.
    if (::fcntl(master.get(), F_SETFL, O_NONBLOCK) < 0)
        return terminal_failure(errno);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return terminal_failure(errno);
    UniqueFd slave = slave_open(master.get());
    if (!slave || !move_above_standard_streams(slave))
        return terminal_failure(errno);

    winsize size{};
    size.ws_col = std::max<std::uint16_t>(spawn.cols, 1);
    size.ws_row = std::max<std::uint16_t>(spawn.rows, 1);
    if (::ioctl(slave.get(), TIOCSWINSZ, &size) < 0)
        return terminal_failure(errno);
    // The output is read as UTF-8, so the line editor erases whole characters too.
    termios modes{};
    if (::tcgetattr(slave.get(), &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &modes);
    }

    ChildProgram program{spawn.program, spawn.args, spawn.env, spawn.cwd};
    ChildStreams streams{{slave.get(), slave.get(), slave.get()}, true};
    auto started = child_start(program, streams, held_job, start_failure);
    if (!started)
        return core::fail(started.error());
    return std::unique_ptr<Pty>(std::make_unique<LinuxPty>(std::move(master), std::move(wake), std::move(*started)));
}

}  // namespace corvanta::platform
