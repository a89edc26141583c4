/*
 * Reads, replaces and creates Markdown files. A read checks the name, the kind and size of the
 * file and its encoding, then builds the record and keeps the file's identity beside it, so that a
 * later write can tell whether the file changed. A replacement is written to a temporary file next
 * to the target, and a last check decides whether it takes the name. A creation ends by reading
 * the new file back, so its caller gets the same record as from a read.
 */
#include "host/docs/doc_files.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/docs/doc_names.hpp"
#include "core/docs/doc_text.hpp"
#include "core/docs/markdown_path.hpp"
#include "platform/files/found_document.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

constexpr unsigned k_new_document_mode = 0644;

std::string name_of(std::string_view path) { return core::utf8_lossy(core::path_file_name(path)); }

core::DocError not_markdown(std::string_view path) {
    return core::doc_error("ENOTMARKDOWN", fmt::format("not a markdown file: {}", name_of(path)));
}

}  // namespace

double doc_mtime_ms(std::int64_t seconds, std::uint32_t nanoseconds) {
    // 12 s and 345678901 ns give 12345: the division drops what is below a millisecond.
    if (seconds < 0)
        return 0;
    return static_cast<double>(seconds * 1000 + nanoseconds / 1000000);
}

core::DocResult<DocFile> doc_read_found(const std::string& path) {
    using Found = platform::FoundDocument::Found;
    if (!core::is_markdown_path(path))
        return not_markdown(path);
    const std::string name = name_of(path);
    platform::FoundDocument found = platform::found_document_read(path, k_doc_max_bytes);
    switch (found.found) {
    case Found::Missing:
    case Found::NotRegular: return core::doc_error("ENOENT", fmt::format("{} is not there", name));
    case Found::TooLarge:
        return core::doc_error("E2BIG", fmt::format("{} is {} KB — too big to edit here", name,
                                                    core::doc_size_kb(found.identity.size)));
    case Found::Unreadable:
        return core::doc_error("EREAD", fmt::format("{} could not be read: {}", name, found.reason));
    case Found::Bytes: break;
    }
    // Decoding with replacement characters would change the document on its next save, so such a
    // file is refused whole.
    if (!core::utf8_valid(found.bytes))
        return core::doc_error("EREAD", fmt::format("{} could not be read: it is not valid UTF-8 text", name));

    core::DocContent content = core::doc_content_of(found.bytes);
    core::Json record = core::Json::object();
    record["path"] = core::path_strip_verbatim(path);
    record["name"] = name;
    record["text"] = std::move(content.text);
    record["eol"] = std::string(content.eol);
    record["bom"] = content.bom;
    record["mtimeMs"] = doc_mtime_ms(found.identity.mtime_seconds, found.identity.mtime_nanoseconds);
    record["size"] = found.identity.size;
    return DocFile{std::move(record), found.identity};
}

core::DocResult<core::Json> doc_read_file(const std::string& path) {
    auto read = doc_read_found(path);
    if (!read)
        return read.error();
    return std::move(read.value().record);
}

core::Result<DocWritten> doc_write_file(const std::string& path, std::string_view bytes,
                                        const std::function<bool(const fs::path&)>& go_on) {
    // A link (CLAUDE.md → AGENTS.md) stays a link: the file it leads to is replaced in its own folder.
    const fs::path target = CORVANTA_TRY(platform::links_resolve(path));
    std::error_code error;
    // The link has been followed already, so the target is looked at without following again; a
    // link that turns up there now counts as not regular.
    const fs::file_status status = fs::symlink_status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return core::fail("it is not a regular file");

    // The replacement is a new file on disk, so the mode, user and group of the old one are
    // carried over. These defaults stand only when nothing is there yet.
    platform::FileOwner owner{k_new_document_mode, std::nullopt};
    if (const auto identity = CORVANTA_TRY(platform::file_identity(target))) {
        owner.mode = identity->mode;
        owner.ids = std::pair{identity->uid, identity->gid};
    }
    // A rename is atomic only within one file system, which the same folder provides.
    const fs::path temporary = platform::temporary_beside(target);
    auto placed = platform::write_replacing(target, temporary, bytes, owner, [&] {
        // Something other than a file may have taken the name since the check: never rename over it.
        const fs::file_status now = fs::symlink_status(target, error);
        if (fs::exists(now) && !fs::is_regular_file(now))
            return false;
        // Calling an empty std::function throws, so a caller that sets no condition is let through
        // before the call.
        return !go_on || go_on(target);
    });
    if (!placed)
        return core::fail(placed.error());
    return *placed ? DocWritten::Written : DocWritten::Refused;
}

core::DocResult<core::Json> doc_create_file(const std::string& path, const std::optional<std::string>& text) {
    if (!core::is_markdown_path(path))
        return not_markdown(path);
    const std::string shown = core::path_strip_verbatim(path);
    const std::string name = name_of(path);
    // Serves both the early look and a name lost to another program during the creation. The path
    // goes along with the error.
    const auto taken = [&] { return core::doc_error("EEXIST", fmt::format("{} is already there", name), shown); };

    std::error_code error;
    // Does not follow links, so a link that leads nowhere still counts as a taken name.
    if (fs::exists(fs::symlink_status(path, error)))
        return taken();
    const fs::path file(path);
    if (file.has_parent_path()) {
        // The return value is also false when the folder already exists, so only `error` tells of
        // a failure.
        fs::create_directories(file.parent_path(), error);
        if (error)
            return core::doc_error("EWRITE", fmt::format("could not make that folder: {}", error.message()));
    }

    // Only an absent text gets the title; an empty text that was given makes an empty file.
    const std::string content = text ? core::crlf_to_lf(*text) : core::doc_title_content(name);
    // Placed with link(2): a file made at the path since the check above is kept, never replaced.
    auto placed = platform::write_atomic_new(file, content, k_new_document_mode);
    if (!placed)
        return core::doc_error("EWRITE", fmt::format("{} could not be created: {}", name, placed.error()));
    // False is not a failure: it means the name was taken between the check and the placing.
    if (!*placed)
        return taken();
    return doc_read_file(shown);
}

}  // namespace corvanta::host
