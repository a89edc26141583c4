// "crash.log": one line per fatal failure. From a fatal signal this runs inside the handler, so
// that path allocates nothing and uses only async-signal-safe calls; everything it needs is
// prepared at install time.
#include "host/log/crash_log.hpp"

#include <cstring>
#include <string>

#include "core/log/crash_line.hpp"
#include "platform/base/crash.hpp"
#include "platform/base/thread.hpp"

namespace corvanta::host {

namespace {

// Fills fixed global buffers with the version and both paths at install, then turns each reported
// failure into a line built from them. Outside a signal handler the line is built on the heap;
// inside one, or when building it throws, a stack buffer takes its place. Both routes end in
// line_append, which drops the line when the paths did not fit their buffers.
constexpr std::string_view non_text_payload = "panic with a non-string payload";

char g_version[64];
char g_folder[platform::k_crash_path_capacity];
char g_log_path[platform::k_crash_path_capacity];
bool g_paths_ready = false;

bool copy_text(char* out, std::size_t capacity, std::string_view text) {
    // Equality is refused too, because the terminator needs a byte: with a capacity of 64, 63
    // characters fit and 64 do not.
    if (text.size() >= capacity)
        return false;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

void line_append(const char* bytes, std::size_t size) {
    if (g_paths_ready)
        platform::crash_file_append(g_folder, g_log_path, bytes, size, core::crash_log_limit);
}

void line_append_without_allocation(const platform::FatalFailure& failure,
                                    std::string_view message) {
    char line[4096];
    const std::size_t size =
        core::crash_line_write(line, platform::unix_seconds_now_signal_safe(), g_version,
                               platform::thread_name_current_signal_safe(), failure.file,
                               failure.line, failure.column, message);
    line_append(line, size);
}

void on_fatal(const platform::FatalFailure& failure, bool in_signal_handler) {
    const std::string_view message = failure.has_text ? failure.message : non_text_payload;
    // The flag must be tested before anything allocates, since the signal may have interrupted the
    // allocator itself.
    if (in_signal_handler) {
        line_append_without_allocation(failure, message);
        return;
    }
    try {
        const std::string line =
            core::crash_line_format(platform::unix_seconds_now_signal_safe(), g_version, platform::thread_name_current(),
                                    failure.file, failure.line, failure.column, message);
        line_append(line.data(), line.size());
    } catch (...) {
        // Out of memory is a likely reason to be here at all.
        line_append_without_allocation(failure, message);
    }
}

}  // namespace

void crash_hook_install(std::string_view version, const std::filesystem::path& app_data) {
    // Cut to 63 characters, so an overlong version is shortened instead of being refused by
    // copy_text.
    copy_text(g_version, sizeof g_version, version.substr(0, sizeof g_version - 1));
    const std::string folder = app_data.string();
    const std::string log_path = (app_data / "crash.log").string();
    g_paths_ready = copy_text(g_folder, sizeof g_folder, folder) &&
                    copy_text(g_log_path, sizeof g_log_path, log_path);
    // Registered last, so on_fatal cannot run before the buffers are filled.
    platform::fatal_hook_install(on_fatal);
}

}  // namespace corvanta::host
