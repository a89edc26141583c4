// A run file is the run's whole state and a person may save it at any moment: every read is
// fresh, and the tick is written only if nobody saved the file since that read.
#include "host/runner/run_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/docs/markdown_path.hpp"
#include "core/runner/tasks.hpp"
#include "core/runner/tick.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

RunFileSeen seen_of(const struct stat& info) {
    return RunFileSeen{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .mtime_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec),
        .mtime_nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec),
        .mode = static_cast<unsigned>(info.st_mode & 07777),
        .uid = static_cast<unsigned>(info.st_uid),
        .gid = static_cast<unsigned>(info.st_gid),
    };
}

// Why a file of this type is not read: a folder says so in the system's words.
std::string type_reason(mode_t mode) {
    return S_ISDIR(mode) ? platform::os_error_text(EISDIR) : std::string("it is not a regular file");
}

std::uint64_t nanoseconds_since_epoch() {
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

core::Result<RunFileText> read_target(std::string_view path) {
    // A NUL would end the path early and name another file.
    if (path.find('\0') != std::string_view::npos)
        return core::fail(platform::os_error_text(EINVAL));
    RunFileText read;
    read.target = CORVANTA_TRY(platform::links_resolve(fs::path(std::string(path))));

    // The type is looked at before the open, so that no device's open runs, and again on the
    // descriptor, which is what is read; non-blocking, so that a FIFO swapped in between cannot hold it.
    struct stat info {};
    if (::lstat(read.target.c_str(), &info) != 0)
        return core::fail(platform::os_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return core::fail(type_reason(info.st_mode));
    int fd = -1;
    do {
        fd = ::open(read.target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return core::fail(platform::os_error_text(errno));
    Descriptor file(fd);
    if (::fstat(file.get(), &info) != 0)
        return core::fail(platform::os_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return core::fail(type_reason(info.st_mode));
    if (static_cast<std::uint64_t>(info.st_size) > run_file_cap)
        return core::fail("it is larger than 16 MiB");
    read.seen = seen_of(info);

    read.text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return core::fail(platform::os_error_text(errno));
        if (got == 0)
            break;
        // The size was a hint: a file still growing is held to the cap all the same.
        if (read.text.size() + static_cast<std::size_t>(got) > run_file_cap)
            return core::fail("it is larger than 16 MiB");
        read.text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!core::utf8_valid(read.text))
        return core::fail("it is not UTF-8 text");
    return read;
}

core::Json failed(std::string error) {
    core::Json answer = core::Json::object();
    answer["ok"] = false;
    answer["error"] = std::move(error);
    return answer;
}

std::string not_markdown(std::string_view path) { return fmt::format("{} is not a markdown file", path_display(path)); }

}  // namespace

std::string path_display(std::string_view path) {
    const fs::path whole{std::string(path)};
    const fs::path name = whole.filename();
    return core::utf8_lossy(name.empty() ? whole.string() : name.string());
}

core::Result<RunFileText> run_file_read(std::string_view path) {
    auto read = read_target(path);
    if (!read)
        return core::fail(fmt::format("{} could not be read: {}", path_display(path), read.error()));
    return read;
}

core::Result<std::string> file_read_text(std::string_view path) {
    auto read = CORVANTA_TRY(run_file_read(path));
    return std::move(read.text);
}

core::Result<RunWrite> run_file_write(std::string_view path, const RunFileText& read, std::string_view text) {
    const fs::path link{std::string(path)};
    const fs::path folder = read.target.has_parent_path() ? read.target.parent_path() : fs::path();
    const fs::path temporary = folder / fmt::format(".run.{}.{}.tmp", ::getpid(), nanoseconds_since_epoch());
    const platform::FileOwner owner{read.seen.mode, std::pair{read.seen.uid, read.seen.gid}};

    // Just before the rename: the path still leads to the file that was read, unchanged since.
    const auto unchanged = [&]() {
        auto now = platform::links_resolve(link);
        if (!now || *now != read.target)
            return false;
        struct stat info {};
        return ::lstat(read.target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && seen_of(info) == read.seen;
    };
    auto placed = platform::write_replacing(read.target, temporary, text, owner, unchanged);
    if (!placed)
        return core::fail(placed.error());
    return *placed ? RunWrite::Written : RunWrite::Changed;
}

core::Json run_read(std::string_view path) {
    if (!core::is_markdown_path(path))
        return failed(not_markdown(path));
    auto text = file_read_text(path);
    if (!text)
        return failed(text.error());
    return core::run_reading(core::utf8_lossy(path), path_display(path), core::run_tasks_parse(*text));
}

core::Json run_tick(const core::Json& payload) {
    auto request = core::run_tick_request(payload);
    if (!request)
        return failed(request.error());
    if (!core::is_markdown_path(request->path))
        return failed(not_markdown(request->path));
    // Tasks that finish together are ticked by calls that overlap; one at a time, each reads the
    // other's tick instead of finding the file moved underneath it. Held for one small file's I/O.
    static std::mutex ticking;
    const std::lock_guard hold(ticking);
    auto read = run_file_read(request->path);
    if (!read)
        return failed(read.error());
    auto change = core::run_tick_change(read->text, request->key, request->mark);
    if (!change)
        return failed(change.error());

    core::Json answer = core::Json::object();
    answer["ok"] = true;
    answer["already"] = change->already;
    if (change->already)
        return answer;
    auto written = run_file_write(request->path, *read, change->text);
    if (!written)
        return failed(fmt::format("could not write {}: {}", path_display(request->path), written.error()));
    if (*written == RunWrite::Changed)
        return failed(std::string(core::run_moved_sentence));
    return answer;
}

}  // namespace corvanta::host
