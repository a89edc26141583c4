// Run files on disk: read whole and only when they are regular files of a sane size, and replaced
// through a temporary file beside the file a link leads to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

inline constexpr std::uint64_t run_file_cap = 16 * 1024 * 1024;

// The path's last component as text, or the whole path when it has none.
std::string path_display(std::string_view path);

// Which file was read and in what state: a write goes ahead only while the file is still that.
struct RunFileSeen {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;
    unsigned mode = 0;  // permission bits, which the replacement keeps
    unsigned uid = 0;
    unsigned gid = 0;
    bool operator==(const RunFileSeen&) const = default;
};

struct RunFileText {
    std::string text;
    std::filesystem::path target;  // the path with its links followed
    RunFileSeen seen;
};

// The file's UTF-8 text, or "{name} could not be read: {reason}". Never waits on a FIFO or a
// device, and refuses anything but a regular file of at most `run_file_cap` bytes.
core::Result<RunFileText> run_file_read(std::string_view path);

// `file_read_text` for callers that only need the text.
core::Result<std::string> file_read_text(std::string_view path);

enum class RunWrite { Written, Changed };

// Replaces the content of the file read as `read` with `text`, through ".run.{pid}.{ns}.tmp" in
// the target's folder; a link at `path` stays a link. Changed, and nothing written, when the file
// (or where the link leads) is no longer what was read. Fails with the system's reason.
core::Result<RunWrite> run_file_write(std::string_view path, const RunFileText& read, std::string_view text);

// The page's run commands: a reading of the checklist, and the tick of one task.
core::Json run_read(std::string_view path);
core::Json run_tick(const core::Json& payload);

}  // namespace corvanta::host
