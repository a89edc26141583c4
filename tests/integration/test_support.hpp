// Helpers for tests on real files: a private temporary folder, file access, environment changes
// that are undone, and a look into the log ring.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "host/base/awaitable.hpp"
#include "host/log/ring.hpp"

namespace corvanta::test {

// CORVANTA_TEST_PATIENCE, read once: how many times longer every limit on a wait may be on a slow
// or busy machine. Anything but a number above zero counts as 1.
inline double patience_factor() {
    static const double factor = [] {
        const char* text = std::getenv("CORVANTA_TEST_PATIENCE");
        if (text == nullptr)
            return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        while (end != text && (*end == ' ' || *end == '\t'))
            ++end;
        return end != text && *end == '\0' && std::isfinite(value) && value > 0 ? value : 1.0;
    }();
    return factor;
}

// A limit on a wait for an event, stretched by the patience factor and rounded up, in the limit's
// own type. A helper stretches its own default limit; a limit a test writes is wrapped where it
// is written.
template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> ceiling(std::chrono::duration<Rep, Period> limit) {
    const std::chrono::duration<double, Period> stretched = limit * patience_factor();
    return std::chrono::ceil<std::chrono::duration<Rep, Period>>(stretched);
}

template <typename T>
boost::asio::awaitable<void> await_into(boost::asio::awaitable<T> work, std::optional<T>* out) {
    out->emplace(co_await std::move(work));
}

// Runs a coroutine to its end on an event loop of the calling thread's own.
template <typename T>
T await_now(boost::asio::awaitable<T> work) {
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(io, await_into(std::move(work), &out), boost::asio::detached);
    io.run();
    if (!out)
        throw std::runtime_error("the coroutine did not finish");
    return std::move(*out);
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvanta-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline std::optional<std::string> file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void file_write(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets or unsets one variable for the life of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvOverride() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Marks the log ring now; lines_with() looks only at lines pushed after the mark, which stays
// right even when the full ring drops its oldest lines.
class RingMark {
public:
    RingMark() {
        static int counter = 0;
        m_text = "test mark " + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        host::log_ring_push(core::LogLevel::Info, "test", m_text);
    }

    std::vector<std::string> lines_with(std::initializer_list<std::string_view> parts) const {
        const auto lines = host::log_ring_lines();
        std::vector<std::string> found;
        bool after = false;
        for (const std::string& line : lines) {
            if (!after) {
                after = line.ends_with(" test " + m_text);
                continue;
            }
            bool all = true;
            for (std::string_view part : parts)
                all = all && line.find(part) != std::string::npos;
            if (all)
                found.push_back(line);
        }
        return found;
    }

private:
    std::string m_text;
};

}  // namespace corvanta::test
