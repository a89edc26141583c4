/*
 * Saves edited documents and makes new ones, turning each outcome into a JSON reply. A save goes
 * through path checks, a comparison of the disk text with the text the edit began from, the choice
 * of line ending, and a write that looks at the file once more before replacing it. A creation
 * takes a full path as given, or places a typed name below the root after checking where its
 * folders lead; doc_create_file then makes the file. No state is kept between calls.
 */
#include "host/docs/doc_commands.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/docs/doc_names.hpp"
#include "core/docs/doc_text.hpp"
#include "core/docs/markdown_path.hpp"
#include "host/docs/doc_files.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

core::Json conflict_missing() {
    core::Json reply = core::Json::object();
    reply["ok"] = false;
    reply["conflict"] = true;
    reply["missing"] = true;
    return reply;
}

core::Json conflict_at(std::int64_t seconds, std::uint32_t nanoseconds) {
    core::Json reply = core::Json::object();
    reply["ok"] = false;
    reply["conflict"] = true;
    reply["mtimeMs"] = doc_mtime_ms(seconds, nanoseconds);
    return reply;
}

// The conflict reply for the file as it is on disk now.
core::Json conflict_now(const std::string& path) {
    // The file may vanish before it is stamped; the conflict is then a missing one.
    const auto stamp = platform::file_stamp(path);
    if (!stamp)
        return conflict_missing();
    return conflict_at(stamp->mtime_seconds, stamp->mtime_nanoseconds);
}

// Device and inode reveal another file put in place under the same name, even one of equal size;
// size and mtime reveal a rewrite of the same file.
bool same_file_unchanged(const platform::FileIdentity& a, const platform::FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_seconds == b.mtime_seconds &&
           a.mtime_nanoseconds == b.mtime_nanoseconds;
}

std::string name_of(std::string_view path) { return core::utf8_lossy(core::path_file_name(path)); }

core::DocError not_regular(const std::string& path) {
    return core::doc_error("EWRITE", fmt::format("{} could not be saved: it is not a regular file", name_of(path)));
}

// Compares whole components, so "/x/docs" holds "/x/docs/a" and itself but not "/x/docs-old",
// which a string prefix test would accept. Links and ".." are not resolved here: both paths must
// come in resolved.
bool inside(const fs::path& root, const fs::path& path) {
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    // A root written with a trailing "/" ends in an empty component.
    return root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
}

// Only the last folder name is shown. "/x/notes/" has an empty filename, so its parent gives
// "notes"; "/" has no name at all and is shown whole.
core::DocError outside(const fs::path& root) {
    std::string last = root.filename().string();
    if (last.empty())
        last = root.parent_path().filename().string();
    if (last.empty())
        last = root.string();
    return core::doc_error("EOUTSIDE", fmt::format("that name lands outside {}", core::utf8_lossy(last)));
}

core::Json created(core::DocResult<core::Json> made) {
    if (!made)
        return core::doc_reply(made.error());
    core::Json reply = core::Json::object();
    reply["ok"] = true;
    reply["doc"] = std::move(made.value());
    return reply;
}

}  // namespace

core::Json doc_save(const core::DocWriteRequest& request) {
    const std::string& path = request.path;
    if (!core::is_markdown_path(path))
        return core::doc_reply(core::doc_error("ENOTMARKDOWN", fmt::format("not a markdown file: {}", name_of(path))));

    std::error_code error;
    // Follows links, so a link to a regular file passes. A path with nothing there passes too,
    // because a save without a base may make the file.
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return core::doc_reply(not_regular(path));

    std::optional<DocFile> before;
    if (request.base) {
        auto read = doc_read_found(path);
        if (!read) {
            // A file that has grown past the size limit is still there, so the reply gives its
            // present mtime instead of calling it missing.
            if (read.error().code == "E2BIG")
                return conflict_now(path);
            return conflict_missing();
        }
        // Contents are compared, not times: a file merely touched since it was read still saves.
        // The base is brought to LF first, so CRLF breaks sent by the page raise no conflict of
        // their own.
        if (read->record["text"].get_ref<const std::string&>() != core::crlf_to_lf(*request.base))
            return conflict_at(read->identity.mtime_seconds, read->identity.mtime_nanoseconds);
        before = std::move(read.value());
    }

    std::string eol = "\n";
    // A request for LF or CRLF wins. With another value or none, the file keeps the ending it has,
    // and LF serves when there is no file to ask.
    if (request.eol == "\n" || request.eol == "\r\n") {
        eol = *request.eol;
    } else {
        // Without a base nothing has been read yet, so the file is read here for its ending alone;
        // a failed read leaves LF.
        auto now = before ? core::DocResult<DocFile>(*before) : doc_read_found(path);
        if (now && now->record["eol"] == "\r\n")
            eol = "\r\n";
    }

    const std::string bytes = core::doc_bytes_of(request.text, eol, request.bom);
    // The second look just before the rename narrows the window in which another writer's change
    // could be overwritten to the rename itself.
    auto unchanged = [&before](const fs::path& target) {
        // A failed look and an absent file both refuse the write. `before` is dereferenced here,
        // so this check may be passed on only when a base was given.
        auto identity = platform::file_identity(target);
        return identity && *identity && same_file_unchanged(**identity, before->identity);
    };
    // Without a base there is nothing to compare with, and whatever regular file is there gets
    // replaced.
    auto written = before ? doc_write_file(path, bytes, unchanged) : doc_write_file(path, bytes);
    if (!written)
        return core::doc_reply(core::doc_error("EWRITE", fmt::format("{} could not be saved: {}", name_of(path),
                                                                     written.error())));
    // A refusal has two causes, something other than a regular file at the target or a changed
    // file; a fresh look tells which one to report.
    if (*written == DocWritten::Refused) {
        const fs::file_status now = fs::status(path, error);
        if (fs::exists(now) && !fs::is_regular_file(now))
            return core::doc_reply(not_regular(path));
        return conflict_now(path);
    }

    core::Json reply = core::Json::object();
    reply["ok"] = true;
    // The write is already done, so a stamp that cannot be read does not fail the save: mtimeMs is
    // then 0 and size null.
    const auto stamp = platform::file_stamp(path);
    reply["mtimeMs"] = stamp ? doc_mtime_ms(stamp->mtime_seconds, stamp->mtime_nanoseconds) : 0.0;
    reply["size"] = stamp ? core::Json(stamp->size) : core::Json(nullptr);
    reply["eol"] = eol;
    return reply;
}

core::Json doc_create(const core::DocCreateRequest& request, const std::string& default_root) {
    if (!request.path.empty()) {
        // A full path from a save dialog; a relative one would land wherever the program runs.
        if (!request.path.starts_with('/'))
            return core::doc_reply(outside(fs::path("/")));
        return created(doc_create_file(request.path, request.text));
    }

    const std::string& root_text = request.root.empty() ? default_root : request.root;
    std::error_code error;
    fs::path root = fs::canonical(root_text, error);
    // canonical fails for a root that does not exist yet; its text is kept, and creating the
    // document can still make the folder.
    if (error)
        root = root_text;

    auto plan = core::doc_name_plan(request.name);
    if (!plan)
        return core::doc_reply(plan.error());
    switch (plan->form) {
    case core::DocNamePlan::Form::FullPath: return created(doc_create_file(plan->full_path, request.text));
    case core::DocNamePlan::Form::ForeignFullPath: return core::doc_reply(outside(root));
    case core::DocNamePlan::Form::BelowRoot: break;
    }
    if (root.empty() || !root.is_absolute())
        return core::doc_reply(outside(root));

    fs::path folder = root;
    for (const std::string& part : plan->folders)
        folder /= part;
    // Judged where the folders really lead: a link inside the root may point anywhere.
    // A folder that cannot be resolved (a name too long, a loop) cannot be made either: its
    // creation below answers for it.
    std::error_code root_error;
    std::error_code folder_error;
    // weakly_canonical resolves the part that exists and only normalizes the rest, so folders not
    // yet made can be judged. If "out" in the root links to "/tmp", the name "out/a.md" resolves
    // to "/tmp" and is refused.
    const fs::path resolved_root = fs::weakly_canonical(root, root_error);
    const fs::path resolved_folder = fs::weakly_canonical(folder, folder_error);
    if (root_error || (!folder_error && !inside(resolved_root, resolved_folder)))
        return core::doc_reply(outside(root));
    const fs::path path = folder / plan->file;
    return created(doc_create_file(core::path_strip_verbatim(path.string()), request.text));
}

}  // namespace corvanta::host
