// The scripted Discord of tests/support/fake-discord.mjs, run under node, with its log lines
// gathered on a thread of their own so that a test can wait for the line it expects.
#pragma once

#include <cstdint>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.hpp"
#include "platform/process/piped.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta::test {

class FakeDiscord {
public:
    FakeDiscord(const std::string& dir, const std::string& pipes, bool token) {
        platform::PipedSpawn spawn;
        spawn.program = "node";
        spawn.args = {std::string(CORVANTA_TEST_SUPPORT) + "/fake-discord.mjs", "--dir", dir, "--pipes", pipes};
        if (token)
            spawn.args.push_back("--token");
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                spawn.env.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
        spawn.cwd = dir;
        auto child = platform::PipedChild::spawn(spawn);
        if (!child)
            throw std::runtime_error(child.error());
        m_child = std::move(*child);
        m_input = m_child->input_take();
        m_reader = std::thread([this, output = m_child->output_take()] {
            std::string pending;
            char buffer[65536];
            for (;;) {
                auto got = output->read(buffer);
                if (!got || *got == 0)
                    break;
                pending.append(buffer, *got);
                for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
                    core::Json line = core::Json::parse(pending.substr(0, newline), nullptr, false);
                    pending.erase(0, newline + 1);
                    std::lock_guard guard(m_lock);
                    m_lines.push_back(std::move(line));
                    m_changed.notify_all();
                }
            }
        });
        const core::Json ready = wait_for([](const core::Json& line) { return line.value("ev", "") == "ready"; });
        if (ready.contains("tokenPort") && ready["tokenPort"].is_number())
            token_port = ready["tokenPort"].get<int>();
    }
    ~FakeDiscord() {
        stop();
        if (m_reader.joinable())
            m_reader.join();
        (void)m_child->wait();
    }

    // Returns once the fake has taken the script, so the next request meets it.
    void set(const core::Json& script) {
        const std::uint64_t seq = ++m_sets;
        send(core::Json{{"set", script}, {"seq", seq}});
        wait_for([seq](const core::Json& line) { return line.value("ev", "") == "set" && line.value("seq", 0u) == seq; });
    }
    // Answers an AUTHORIZE held by the script "held" with its approval.
    void release() { send(core::Json{{"release", true}}); }
    void stop() {
        if (m_stopped)
            return;
        m_stopped = true;
        send(core::Json{{"close", true}});
        ::close(m_input);
        wait_for([](const core::Json& line) { return line.value("ev", "") == "closed"; });
    }

    // The first logged line (from the start) that matches, waiting up to `limit` for it.
    core::Json wait_for(const std::function<bool(const core::Json&)>& match,
                        std::chrono::seconds limit = ceiling(std::chrono::seconds(20))) {
        std::unique_lock guard(m_lock);
        std::size_t seen = 0;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (; seen < m_lines.size(); ++seen)
                if (match(m_lines[seen]))
                    return m_lines[seen];
            if (m_changed.wait_until(guard, until) == std::cv_status::timeout)
                throw std::runtime_error("the fake Discord never logged the expected line");
        }
    }

    std::vector<core::Json> lines() {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

    // Frames of one direction carrying `cmd`.
    std::vector<core::Json> frames(const std::string& direction, const std::string& cmd) {
        std::vector<core::Json> found;
        for (const core::Json& line : lines())
            if (line.value("ev", "") == "frame" && line.value("dir", "") == direction && line.contains("body") &&
                line["body"].is_object() && line["body"].value("cmd", "") == cmd)
                found.push_back(line);
        return found;
    }

    // The same, once at least `count` of them are in: the fake logs a frame a moment after it
    // answered it, so a reply can come back before its frame is seen here.
    std::vector<core::Json> frames_at_least(const std::string& direction, const std::string& cmd, std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + ceiling(std::chrono::seconds(5));
        for (;;) {
            auto found = frames(direction, cmd);
            if (found.size() >= count || std::chrono::steady_clock::now() > until)
                return found;
            std::unique_lock guard(m_lock);
            m_changed.wait_for(guard, std::chrono::milliseconds(50));
        }
    }

    int token_port = 0;

private:
    std::uint64_t m_sets = 0;
    void send(const core::Json& control) {
        const std::string text = control.dump() + "\n";
        (void)::write(m_input, text.data(), text.size());
    }

    std::unique_ptr<platform::PipedChild> m_child;
    int m_input = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<core::Json> m_lines;
    bool m_stopped = false;
};

}  // namespace corvanta::test
