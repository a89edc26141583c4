// Helpers for tests on real git: repositories in a private temporary folder, away from the user's
// and the system's git configuration, and the stand-in gits of tests/support put first on PATH.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/projects/git_status.hpp"
#include "host/projects/git_run.hpp"
#include "host/projects/git_status.hpp"
#include "platform/process/shells.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta::test {

using namespace std::chrono_literals;

inline const std::filesystem::path k_support_dir = CORVANTA_TEST_SUPPORT;

// git_status_start, waited for on the calling thread.
inline std::vector<std::optional<core::Json>> git_statuses(host::ChildWaiter& children, host::PermitQueue& permits,
                                                           const std::vector<std::string>& paths,
                                                           std::chrono::nanoseconds limit = host::k_git_status_limit) {
    std::promise<std::vector<std::optional<core::Json>>> answered;
    host::git_status_start(
        children, permits, paths, [&answered](auto answers) { answered.set_value(std::move(answers)); }, limit);
    return answered.get_future().get();
}

inline core::Json git_status_one(host::ChildWaiter& children, host::PermitQueue& permits, const std::string& path,
                                 std::chrono::nanoseconds limit = host::k_git_status_limit) {
    return git_statuses(children, permits, {path}, limit).front().value_or(core::git_status_failed());
}

// How many of the pool's permits are free now, up to `most`: each is taken at once, counted and
// given back. Nothing else may take or release permits meanwhile.
inline std::size_t permits_free(host::PermitQueue& permits, std::size_t most) {
    auto granted = std::make_shared<std::size_t>(0);
    for (std::size_t i = 0; i < most; ++i)
        permits.acquire([granted] { ++*granted; });
    const std::size_t free_now = *granted;
    for (std::size_t i = 0; i < free_now; ++i)
        permits.release();
    return free_now;
}

class GitTest : public ::testing::Test {
protected:
    host::ChildWaiter children;
    // Found before any test moves PATH.
    const std::string real_git = platform::executable_find("git").value_or("git");

    // Runs the real git with a test identity; a failure fails the test.
    std::string git(const std::filesystem::path& folder, std::vector<std::string> arguments) {
        std::vector<std::string> full{"-c", "user.name=Corvanta Test", "-c", "user.email=test@corvanta.invalid",
                                      "-c", "init.defaultBranch=main", "-c", "protocol.file.allow=always"};
        full.insert(full.end(), arguments.begin(), arguments.end());
        auto out = host::git_run(folder.string(), full, test::ceiling(30s));
        EXPECT_TRUE(out) << out.error();
        return out ? *out : std::string();
    }

    // A repository with one commit on main.
    std::filesystem::path repo(const std::string& name) {
        const auto folder = temp / name;
        std::filesystem::create_directories(folder);
        git(folder, {"init", "-q", "-b", "main"});
        file_write(folder / "README.md", "hello\n");
        git(folder, {"add", "README.md"});
        git(folder, {"commit", "-q", "-m", "first"});
        return folder;
    }

    // A bare origin that holds `source`'s main, set as its upstream.
    std::filesystem::path origin_for(const std::filesystem::path& source) {
        const auto bare = temp / (source.filename().string() + "-origin.git");
        git(temp.path(), {"init", "-q", "--bare", bare.string()});
        git(source, {"remote", "add", "origin", bare.string()});
        git(source, {"push", "-q", "-u", "origin", "main"});
        return bare;
    }

    // PATH with one stand-in folder of tests/support first, for the life of the returned object.
    std::unique_ptr<EnvOverride> path_first(const std::string& stand_in) {
        const char* path = std::getenv("PATH");
        const std::string value = (k_support_dir / stand_in).string() + ":" + (path ? path : "/usr/bin:/bin");
        return std::make_unique<EnvOverride>("PATH", value.c_str());
    }

    TempFolder temp;
    EnvOverride global_config{"GIT_CONFIG_GLOBAL", "/dev/null"};
    EnvOverride system_config{"GIT_CONFIG_NOSYSTEM", "1"};
    EnvOverride ceiling{"GIT_CEILING_DIRECTORIES", temp.path().parent_path().c_str()};
};

// Runs of the logging git: each with its start and end in nanoseconds and its command word.
struct GitRunSpan {
    long long start = 0;
    long long end = 0;
    std::string command;
};

inline std::vector<GitRunSpan> git_log_read(const std::filesystem::path& log) {
    std::map<std::string, GitRunSpan> by_pid;
    std::istringstream lines(file_text(log).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string word, pid, command;
        long long when = 0;
        if (!(fields >> word >> pid >> when))
            continue;
        fields >> command;
        GitRunSpan& span = by_pid[pid];
        (word == "start" ? span.start : span.end) = when;
        span.command = command;
    }
    std::vector<GitRunSpan> spans;
    for (const auto& [key, span] : by_pid)
        spans.push_back(span);
    return spans;
}

// How many of the runs ran `command`.
inline std::size_t git_log_count(const std::vector<GitRunSpan>& spans, std::string_view command) {
    return static_cast<std::size_t>(
        std::count_if(spans.begin(), spans.end(), [&](const GitRunSpan& span) { return span.command == command; }));
}

// The most runs under way at one moment.
inline int git_log_overlap(const std::vector<GitRunSpan>& spans) {
    std::vector<std::pair<long long, int>> edges;
    for (const auto& span : spans) {
        edges.emplace_back(span.start, 1);
        edges.emplace_back(span.end, -1);
    }
    // An end and a start at the same moment do not overlap.
    std::sort(edges.begin(), edges.end());
    int now = 0, most = 0;
    for (const auto& [when, step] : edges)
        most = std::max(most, now += step);
    return most;
}

}  // namespace corvanta::test
