// Helpers for tests of terminals and jobs: a child on a real pseudo-terminal whose output and end
// are gathered by threads, and a look at the process table and this process's descriptors.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/job.hpp"
#include "platform/process/pty.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta::test {

using namespace std::chrono_literals;

// Long enough for a loaded machine, and stretched by the patience factor; a passing test never
// waits this long.
inline const std::chrono::milliseconds k_patience = ceiling(20s);

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = k_patience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

inline std::vector<std::pair<std::string, std::string>> child_env(
    std::vector<std::pair<std::string, std::string>> extra = {}) {
    const char* path = std::getenv("PATH");
    std::vector<std::pair<std::string, std::string>> env{{"PATH", path ? path : "/usr/bin:/bin"}};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline platform::PtySpawn bash_spawn(const std::string& script) {
    platform::PtySpawn spawn;
    spawn.program = "bash";
    spawn.args = {"-c", script};
    spawn.env = child_env();
    spawn.cwd = std::filesystem::temp_directory_path().string();
    return spawn;
}

struct ProcessInfo {
    int pid = 0;
    int ppid = 0;
    int group = 0;
    int session = 0;
    char state = '?';
    std::string cmdline;  // arguments separated and ended by NUL; empty for a zombie
};

// A file of /proc read whole; a process that ends during the read makes the read fail (ESRCH),
// which the standard streams would throw.
inline std::optional<std::string> proc_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    return text;
}

inline std::optional<ProcessInfo> process_info(int pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    auto text = proc_file(folder + "/stat");
    if (!text)
        return std::nullopt;
    auto name_end = text->rfind(')');
    if (name_end == std::string::npos)
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    std::istringstream fields(text->substr(name_end + 1));
    if (!(fields >> info.state >> info.ppid >> info.group >> info.session))
        return std::nullopt;
    info.cmdline = proc_file(folder + "/cmdline").value_or("");
    return info;
}

inline std::map<int, ProcessInfo> process_table() {
    std::map<int, ProcessInfo> table;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (auto info = process_info(std::stoi(name)))
            table.emplace(info->pid, *info);
    }
    return table;
}

inline bool descends_from(const std::map<int, ProcessInfo>& table, int pid, int ancestor) {
    for (int step = 0; step < 4096; ++step) {
        auto found = table.find(pid);
        if (found == table.end() || found->second.ppid <= 0)
            return false;
        if (found->second.ppid == ancestor)
            return true;
        pid = found->second.ppid;
    }
    return false;
}

inline std::vector<ProcessInfo> zombie_children() {
    std::vector<ProcessInfo> zombies;
    for (const auto& [pid, info] : process_table())
        if (info.ppid == ::getpid() && info.state == 'Z')
            zombies.push_back(info);
    return zombies;
}

// Each open descriptor of this process with what it points at.
inline std::map<int, std::string> open_descriptors() {
    std::map<int, std::string> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return found;
    const int own = ::dirfd(folder);
    while (dirent* item = ::readdir(folder)) {
        if (item->d_name[0] == '.')
            continue;
        const int fd = std::atoi(item->d_name);
        if (fd == own)
            continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + item->d_name;
        ::readlink(link.c_str(), target, sizeof target - 1);
        found.emplace(fd, target);
    }
    ::closedir(folder);
    return found;
}

// A spawned child in its job, with a reader thread that gathers its output until the end (and
// writes its queued input) and a waiter thread that takes its exit. Ending the harness ends the
// job and joins both threads.
class PtyChild {
public:
    PtyChild(std::unique_ptr<platform::Pty> pty, std::unique_ptr<platform::Job> job)
        : m_pty(std::move(pty)), m_job(std::move(job)) {
        char terminal[256] = {};
        const std::string link = "/proc/" + std::to_string(m_pty->pid()) + "/fd/0";
        if (::readlink(link.c_str(), terminal, sizeof terminal - 1) > 0)
            m_terminal = terminal;
        m_reader = std::thread([this] { read_all(); });
        m_waiter = std::thread([this] {
            auto code = m_pty->wait();
            std::lock_guard guard(m_mutex);
            m_exit = code;
            m_changed.notify_all();
        });
    }

    ~PtyChild() {
        if (m_job)
            m_job->terminate();
        else if (!exited())
            ::kill(m_pty->pid(), SIGKILL);
        // Whatever the job missed still holds the terminal; end it so the reader can finish.
        if (!wait_for_end()) {
            ADD_FAILURE() << "the terminal was still held after the job ended";
            terminal_holders_kill();
        }
        m_reader.join();
        m_waiter.join();
    }

    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    platform::Pty& pty() { return *m_pty; }
    platform::Job* job() { return m_job.get(); }
    void job_close() { m_job.reset(); }
    int pid() const { return m_pty->pid(); }

    std::string output() const {
        std::lock_guard guard(m_mutex);
        return m_output;
    }

    bool wait_for_output(std::string_view needle, std::size_t times = 1) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, k_patience, [&] { return occurrences(needle) >= times || m_ended; }) &&
               occurrences(needle) >= times;
    }

    // True once a read answered 0 bytes; a read error counts as no end.
    bool wait_for_end() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, k_patience, [&] { return m_ended; }) && m_read_error.empty();
    }

    // The exit code as wait() gave it; nothing at all when the child did not end in time.
    std::optional<std::optional<int>> wait_for_exit() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, k_patience, [&] { return m_exit.has_value(); }))
            return std::nullopt;
        return m_exit;
    }

private:
    bool exited() const {
        std::lock_guard guard(m_mutex);
        return m_exit.has_value();
    }

    void terminal_holders_kill() const {
        if (m_terminal.empty())
            return;
        for (const auto& [pid, info] : process_table()) {
            std::error_code ignored;
            const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
                if (std::filesystem::read_symlink(entry.path(), ignored).string() == m_terminal) {
                    ::kill(pid, SIGKILL);
                    break;
                }
            }
        }
    }

    std::size_t occurrences(std::string_view needle) const {
        std::size_t count = 0;
        for (auto at = m_output.find(needle); at != std::string::npos; at = m_output.find(needle, at + needle.size()))
            ++count;
        return count;
    }

    void read_all() {
        std::vector<char> buffer(65536);
        for (;;) {
            auto got = m_pty->read(buffer);
            std::lock_guard guard(m_mutex);
            if (!got)
                m_read_error = got.error();
            else if (*got > 0)
                m_output.append(buffer.data(), *got);
            if (!got || *got == 0) {
                m_ended = true;
                m_changed.notify_all();
                return;
            }
            m_changed.notify_all();
        }
    }

    std::unique_ptr<platform::Pty> m_pty;
    std::unique_ptr<platform::Job> m_job;
    std::string m_terminal;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    std::string m_read_error;
    bool m_ended = false;
    std::optional<std::optional<int>> m_exit;
    std::thread m_reader;
    std::thread m_waiter;
};

inline std::unique_ptr<PtyChild> pty_child_start(const platform::PtySpawn& spawn) {
    auto job = platform::Job::create();
    if (!job) {
        ADD_FAILURE() << "no job holder beside the test executable";
        return nullptr;
    }
    auto pty = platform::Pty::spawn(spawn, job.get());
    if (!pty) {
        ADD_FAILURE() << pty.error();
        return nullptr;
    }
    return std::make_unique<PtyChild>(std::move(*pty), std::move(job));
}

}  // namespace corvanta::test
