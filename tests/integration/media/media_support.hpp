// What the media helper's tests share: a child on pipes whose output lines are awaited one by
// one, a session bus of the test's own, and the stand-in player on it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/job.hpp"
#include "platform/process/piped.hpp"
#include "tests/integration/pty_support.hpp"

namespace corvanta::test {

using namespace std::chrono_literals;

// Generous, and stretched by the patience factor: the lines come at once on an idle machine; the
// limit only ends a broken test.
inline const std::chrono::milliseconds k_line_wait = ceiling(15s);

// A program on pipes, its standard output read line by line on a thread of the test's own. It is
// killed, with what it started when it runs in a job, when the object goes.
class LineChild {
public:
    enum class Held { Direct, InJob };

    LineChild(const platform::PipedSpawn& spawn, Held held = Held::InJob) {
        if (held == Held::InJob)
            m_job = platform::Job::create();
        auto child = platform::PipedChild::spawn(spawn, m_job.get());
        if (!child)
            throw std::runtime_error(child.error());
        m_child = std::move(*child);
        m_input = m_child->input_take();
        m_reader = std::thread([this, output = m_child->output_take()] { read_all(*output); });
    }

    ~LineChild() {
        input_close();
        m_child->kill();
        if (m_job)
            m_job->terminate();
        m_child->wait();
        m_reader.join();
    }

    LineChild(const LineChild&) = delete;
    LineChild& operator=(const LineChild&) = delete;

    int pid() const { return m_child->pid(); }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(m_input, bytes.data(), bytes.size());
            if (put < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (put <= 0)
                throw std::runtime_error("the child stopped reading");
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    void input_close() {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }

    // The next line, or nothing at the end of the output or when the wait runs out.
    std::optional<std::string> next(std::chrono::milliseconds limit = k_line_wait) {
        std::unique_lock guard(m_lock);
        if (!m_arrived.wait_for(guard, limit, [&] { return !m_lines.empty() || m_ended; }) || m_lines.empty())
            return std::nullopt;
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }

    // Skips lines up to the first that `wanted` accepts; nothing when none came.
    std::optional<std::string> until(const std::function<bool(const std::string&)>& wanted,
                                     std::chrono::milliseconds limit = k_line_wait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            auto line = next(left);
            if (!line)
                return std::nullopt;
            if (wanted(*line))
                return line;
        }
    }

    // True once the output has ended and every line before the end was taken.
    bool ended(std::chrono::milliseconds limit = k_line_wait) {
        std::unique_lock guard(m_lock);
        return m_arrived.wait_for(guard, limit, [&] { return m_ended && m_lines.empty(); });
    }

    std::optional<int> wait() { return m_child->wait(); }

private:
    void read_all(platform::PipeReader& output) {
        std::string pending;
        char block[8192];
        for (;;) {
            auto got = output.read(block);
            if (!got || *got == 0)
                break;
            pending.append(block, *got);
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                {
                    std::lock_guard guard(m_lock);
                    m_lines.push_back(pending.substr(0, end));
                }
                m_arrived.notify_all();
                pending.erase(0, end + 1);
            }
        }
        {
            std::lock_guard guard(m_lock);
            if (!pending.empty())
                m_lines.push_back(pending);
            m_ended = true;
        }
        m_arrived.notify_all();
    }

    std::unique_ptr<platform::Job> m_job;
    std::unique_ptr<platform::PipedChild> m_child;
    int m_input = -1;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<std::string> m_lines;
    bool m_ended = false;
    std::thread m_reader;
};

inline platform::PipedSpawn spawn_of(std::string program, std::vector<std::string> args,
                                     std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    platform::PipedSpawn spawn;
    spawn.program = std::move(program);
    spawn.args = std::move(args);
    spawn.env = child_env(std::move(extra_env));
    spawn.cwd = std::filesystem::temp_directory_path().string();
    spawn.errors_discarded = true;
    return spawn;
}

// A session bus daemon of the test's own, so that no other program's players and no other test's
// stand-ins are on it.
class PrivateBus {
public:
    PrivateBus()
        : m_daemon(spawn_of("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"})) {
        auto address = m_daemon.next();
        if (!address || address->empty())
            throw std::runtime_error("dbus-daemon printed no address");
        m_address = *address;
    }

    const std::string& address() const { return m_address; }
    int pid() const { return m_daemon.pid(); }

    std::vector<std::pair<std::string, std::string>> env() const { return {{"DBUS_SESSION_BUS_ADDRESS", m_address}}; }

private:
    LineChild m_daemon;
    std::string m_address;
};

// The stand-in player, ready once its name is owned.
inline std::unique_ptr<LineChild> fake_player_start(const PrivateBus& bus, const std::string& name,
                                                    const std::string& status, std::vector<std::string> titles) {
    std::vector<std::string> args = {name, status};
    args.insert(args.end(), titles.begin(), titles.end());
    auto player = std::make_unique<LineChild>(spawn_of(CORVANTA_FAKE_MPRIS_PLAYER, args, bus.env()));
    if (player->next() != "ready")
        throw std::runtime_error("the stand-in player " + name + " did not get its name");
    return player;
}

}  // namespace corvanta::test
