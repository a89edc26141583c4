// A fake Claude Code CLI on PATH for chat tests, and a place for its logs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "tests/integration/pty_support.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta::test {

// The fake agent as `claude` in a folder put first on PATH; it logs under `log`.
struct FakeAgent {
    TempFolder temp;
    std::filesystem::path bin = temp / "bin";
    std::filesystem::path log = temp / "log";
    std::filesystem::path home = temp / "home";
    bool made = [this] {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(log);
        std::filesystem::create_directories(home);
        std::filesystem::create_symlink(std::filesystem::path(CORVANTA_TEST_SUPPORT) / "claude-fake-stream",
                                        bin / "claude");
        return true;
    }();
    std::string path_value = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    EnvOverride path{"PATH", path_value.c_str()};
    EnvOverride log_var{"CHAT_FAKE_LOG", log.c_str()};
    EnvOverride profile{"USERPROFILE", home.c_str()};
    EnvOverride mode{"CHAT_FAKE_MODE", nullptr};

    // Every line the agent read, as read.
    std::vector<std::string> stdin_lines() const {
        std::vector<std::string> lines;
        std::string text = file_text(log / "stdin.log").value_or("");
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    bool stdin_has(std::size_t count) const {
        return eventually([&] { return stdin_lines().size() >= count; });
    }

    core::Json logged(const char* name) const {
        return core::Json::parse(file_text(log / name).value_or("null"));
    }

    int pid() const { return std::stoi(file_text(log / "pid").value_or("0")); }
};

// Running `sleep` processes of exactly this duration, wherever they are now.
inline int sleeps_running(const std::string& seconds) {
    const std::string cmdline = "sleep" + std::string(1, '\0') + seconds + std::string(1, '\0');
    int count = 0;
    for (const auto& [pid, info] : process_table())
        count += info.cmdline == cmdline && info.state != 'Z';
    return count;
}

}  // namespace corvanta::test
