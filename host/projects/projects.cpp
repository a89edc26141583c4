// Template work never follows links and never descends into build output, so a template cannot
// drag a whole dependency tree or a folder outside itself into a new project.
#include "host/projects/projects.hpp"

#include <fstream>

#include "core/base/utf8.hpp"
#include "core/projects/paths.hpp"
#include "core/projects/starters.hpp"

namespace corvanta::host {

namespace {

namespace fs = std::filesystem;
using core::Json;

std::string last_name(const fs::path& path) { return core::path_name_text(path_text(path)); }

}  // namespace

// Shared by both checks below, so a project and a target folder outside the root get the same
// reply.
Json project_inside_root(const std::string& folder, const std::string& root) {
    return Json{{"ok", false},
                {"reason", "outside"},
                {"path", folder},
                {"root", root},
                {"error", folder + " is outside " + root +
                              " — Corvanta only creates and removes projects inside the workspace root"}};
}

// Has to look at the raw text, since fs::canonical in dir_exists resolves ".." and leaves no trace
// of it. A NUL would end the path early in system calls.
bool path_text_plain(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return false;
    // Compares whole components: "a/../b" is refused, while a folder called "a..b" passes.
    for (const auto& part : fs::path(text))
        if (part == "..")
            return false;
    return true;
}

// Both paths are made canonical before they are compared, so a link inside the root that leads to
// /other is judged as /other and answered with "outside". The root is checked first, so a bad root
// is reported even when the project is missing too.
std::variant<fs::path, Json> project_path_check(const std::string& root, const std::string& path) {
    auto root_dir = path_text_plain(root) ? dir_exists(root) : std::nullopt;
    if (!root_dir)
        return Json{{"ok", false},
                    {"reason", "no-root"},
                    {"error", root + " is not a folder — point this workspace somewhere that exists first"}};
    auto project = path_text_plain(path) ? dir_exists(path) : std::nullopt;
    if (!project)
        return Json{{"ok", false}, {"reason", "missing"}, {"error", path + " is not there any more"}};
    const std::string root_text = path_text(*root_dir);
    const std::string project_text = path_text(*project);
    // Tested ahead of path_inside so that the root gets its own reason instead of "outside".
    if (core::path_eq(project_text, root_text))
        return Json{{"ok", false},
                    {"reason", "is-root"},
                    {"error", project_text + " is this workspace's root folder, not a project inside it"}};
    if (core::path_inside(root_text, project_text))
        return *project;
    return project_inside_root(project_text, root_text);
}

// Blank text is refused first. fs::canonical fails for a path that does not exist, so a returned
// path named an existing folder at that moment, with its links resolved.
std::optional<fs::path> dir_exists(const std::string& text) {
    if (core::unicode_trim(text).empty())
        return std::nullopt;
    std::error_code error;
    fs::path canonical = fs::canonical(fs::path(text), error);
    if (error || !fs::is_directory(canonical, error) || error)
        return std::nullopt;
    return canonical;
}

// The text can differ from the path where a name is not valid UTF-8, so the checks hand back the
// fs::path for disk work and use the text for comparing and for replies.
std::string path_text(const fs::path& path) { return core::utf8_lossy(path.native()); }

std::variant<fs::path, Json> project_target_check(const std::string& root, const std::string& parent) {
    auto root_dir = dir_exists(root);
    if (!root_dir)
        return Json{{"ok", false},
                    {"reason", "no-root"},
                    {"error", root + " is not a folder — point this workspace somewhere that exists first"}};
    // An empty parent means the root itself.
    fs::path folder = *root_dir;
    if (!parent.empty()) {
        auto parent_dir = path_text_plain(parent) ? dir_exists(parent) : std::nullopt;
        if (!parent_dir)
            return Json{{"ok", false}, {"reason", "no-parent"}, {"error", parent + " is not a folder"}};
        folder = *parent_dir;
    }
    const std::string folder_text = path_text(folder);
    const std::string root_text = path_text(*root_dir);
    // Unlike project_path_check, this accepts the root, because a project may sit directly in it.
    if (core::path_eq(folder_text, root_text) || core::path_inside(root_text, folder_text))
        return folder;
    return project_inside_root(folder_text, root_text);
}

// Walks with its own stack and adds up files and bytes over the whole tree, stopping at the first
// limit passed. Links are neither followed nor counted, and skipped folders add nothing.
std::optional<std::string> project_template_check(const fs::path& folder) {
    const std::string name = last_name(folder);
    std::vector<fs::path> stack{folder};
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    while (!stack.empty()) {
        const fs::path current = std::move(stack.back());
        stack.pop_back();
        // Made anew for each folder, so one that cannot be read ends only its own listing and the
        // walk goes on with the rest of the stack.
        std::error_code error;
        for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
            std::error_code type_error;
            const fs::file_status status = it->symlink_status(type_error);
            if (type_error || status.type() == fs::file_type::symlink)
                continue;
            if (status.type() == fs::file_type::directory) {
                if (!core::template_skipped(it->path().filename().native()))
                    stack.push_back(it->path());
                continue;
            }
            // Counted before the comparison: file 2000 passes and file 2001 ends the check.
            if (++files > template_max_files)
                return name + " has more than " + std::to_string(template_max_files) +
                       " files in it — that is a project rather than a template";
            std::error_code size_error;
            const std::uintmax_t size = it->file_size(size_error);
            // On failure file_size returns the largest uintmax_t, which would wrap the sum, so a
            // file of unknown size counts as zero.
            bytes += size_error ? 0 : size;
            if (bytes > template_max_bytes)
                return name + " is over " + std::to_string(template_max_bytes / (1024 * 1024)) +
                       " MB — that is a project rather than a template";
        }
    }
    return std::nullopt;
}

// Copies one level and calls itself for each folder. The destination must already exist, as only
// the folders below it are made here. Files are counted and folders are not: two files beside a
// folder of three give 5.
core::Result<std::size_t> project_template_copy(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    fs::directory_iterator it(source, error);
    if (error)
        return core::fail(last_name(source) + " could not be read: " + error.message());
    std::size_t copied = 0;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return core::fail(last_name(source) + " could not be read: " + error.message());
        const std::string name = path_text(it->path().filename());
        std::error_code type_error;
        const fs::file_status status = it->symlink_status(type_error);
        // The name rule applies to files here as well as to folders, and links are left out rather
        // than copied.
        if (type_error || status.type() == fs::file_type::symlink || core::template_skipped(name))
            continue;
        const fs::path target = destination / it->path().filename();
        if (status.type() == fs::file_type::directory) {
            std::error_code made;
            // A folder that is already there is no error, so a template can be copied into a
            // partly filled destination.
            fs::create_directories(target, made);
            if (made)
                return core::fail(name + " could not be created: " + made.message());
            copied += CORVANTA_TRY(project_template_copy(it->path(), target));
            continue;
        }
        std::error_code copy_error;
        // A file of the same name in the destination is replaced by the template's.
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, copy_error);
        if (copy_error)
            return core::fail(name + " could not be copied: " + copy_error.message());
        ++copied;
    }
    return copied;
}

bool project_file_write(const fs::path& path, const std::string& text, std::vector<std::string>& warnings) {
    std::error_code error;
    // Looks at the entry itself, so a link that leads nowhere counts as already there and nothing
    // is written through it.
    if (fs::symlink_status(path, error).type() != fs::file_type::not_found)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so a full disk may show only now; the stream is tested
    // after it for that reason.
    out.close();
    if (!out) {
        const int code = errno;
        warnings.push_back(last_name(path) + " could not be written: " + std::generic_category().message(code));
        return false;
    }
    return true;
}

}  // namespace corvanta::host
