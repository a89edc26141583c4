// Markdown documents on disk: read whole with their line ending and mark, replaced atomically in
// the folder of the file a link leads to, and made new without ever taking a name someone holds.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/docs/doc_error.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

inline constexpr std::size_t k_doc_max_bytes = 2 * 1024 * 1024;

// A document as read, with the file it was read from.
struct DocFile {
    core::Json record;  // DocRecord: path, name, text, eol, bom, mtimeMs, size
    platform::FileIdentity identity;
};

// ENOTMARKDOWN, ENOENT (nothing there, or no regular file: a folder, a FIFO), E2BIG, EREAD.
core::DocResult<DocFile> doc_read_found(const std::string& path);
core::DocResult<core::Json> doc_read_file(const std::string& path);

enum class DocWritten { Written, Refused };

// Replaces the file the path leads to (links followed, the link kept) with `bytes`, keeping its
// owner and mode; a new file is 0644. What is there must be a regular file. `go_on` is asked
// with the target just before the rename; its refusal writes nothing.
core::Result<DocWritten> doc_write_file(const std::string& path, std::string_view bytes,
                                        const std::function<bool(const std::filesystem::path&)>& go_on = {});

// ENOTMARKDOWN, EEXIST (anything at the path, or someone else's file made meanwhile), EWRITE.
// Missing folders are made; the content is `text` with LF breaks, else a title from the name.
core::DocResult<core::Json> doc_create_file(const std::string& path, const std::optional<std::string>& text);

// Milliseconds since 1970 as the pages take them; 0 before 1970.
double doc_mtime_ms(std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace corvanta::host
