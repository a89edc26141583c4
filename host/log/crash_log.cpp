// "crash.log": one line per fatal failure. From a fatal signal this runs inside the handler, so
// that path allocates nothing and uses only async-signal-safe calls; everything it needs is
// prepared at install time.
#include "host/log/crash_log.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/log/crash_line.hpp"
#include "platform/base/crash.hpp"
#include "platform/base/thread.hpp"

namespace corvanta::host {

namespace {

constexpr std::string_view non_text_payload = "panic with a non-string payload";

char g_version[64];
char g_folder[PATH_MAX];
char g_log_path[PATH_MAX];
bool g_paths_ready = false;

bool copy_text(char* out, std::size_t capacity, std::string_view text) {
    if (text.size() >= capacity)
        return false;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// mkdir for the folder and its ancestors, on a stack copy of the path; every error is ignored.
void folder_create(const char* folder) {
    char path[PATH_MAX];
    const std::size_t length = std::strlen(folder);
    std::memcpy(path, folder, length + 1);
    for (std::size_t i = 1; i < length; ++i) {
        if (path[i] != '/')
            continue;
        path[i] = '\0';
        ::mkdir(path, 0700);
        path[i] = '/';
    }
    ::mkdir(path, 0700);
}

void line_append(const char* bytes, std::size_t size) {
    if (!g_paths_ready)
        return;
    folder_create(g_folder);
    struct stat info {};
    const bool too_large = ::stat(g_log_path, &info) == 0 &&
                           static_cast<std::uint64_t>(info.st_size) > core::crash_log_limit;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (too_large ? O_TRUNC : O_APPEND);
    const int fd = ::open(g_log_path, flags, 0600);
    if (fd < 0)
        return;
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

std::int64_t unix_seconds_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

void line_append_without_allocation(const platform::FatalFailure& failure,
                                    std::string_view message) {
    char line[4096];
    const std::size_t size =
        core::crash_line_write(line, unix_seconds_now(), g_version,
                               platform::thread_name_current_signal_safe(), failure.file,
                               failure.line, failure.column, message);
    line_append(line, size);
}

void on_fatal(const platform::FatalFailure& failure, bool in_signal_handler) {
    const std::string_view message = failure.has_text ? failure.message : non_text_payload;
    if (in_signal_handler) {
        line_append_without_allocation(failure, message);
        return;
    }
    try {
        const std::string line =
            core::crash_line_format(unix_seconds_now(), g_version, platform::thread_name_current(),
                                    failure.file, failure.line, failure.column, message);
        line_append(line.data(), line.size());
    } catch (...) {
        // Out of memory is a likely reason to be here at all.
        line_append_without_allocation(failure, message);
    }
}

}  // namespace

void crash_hook_install(std::string_view version, const std::filesystem::path& app_data) {
    copy_text(g_version, sizeof g_version, version.substr(0, sizeof g_version - 1));
    const std::string folder = app_data.string();
    const std::string log_path = (app_data / "crash.log").string();
    g_paths_ready = copy_text(g_folder, sizeof g_folder, folder) &&
                    copy_text(g_log_path, sizeof g_log_path, log_path);
    platform::fatal_hook_install(on_fatal);
}

}  // namespace corvanta::host
