// Every name that could take a write elsewhere is refused before any bytes are read: links in a
// folder, and archive entries that climb out, start at a root or a drive, hold a NUL, or are
// links themselves. An archive entry is read no further than one byte past the file limit, whatever
// size it declares.
#include "host/plugins/sideload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/archive_rules.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_not_readable_zip = "that is not a readable zip";
constexpr std::string_view k_zip_unreadable_entry = "that zip could not be read";
constexpr std::size_t k_read_chunk = 64 * 1024;

// Discarding closes the archive without writing anything back, which suits archives that are only
// read.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileClose>;

// Needs something before the dot: "a.tar.ZIP" passes, while ".zip" and "zip" do not.
bool zip_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && core::ascii_equal_folded(name.substr(dot + 1), "zip");
}

// Calls itself for each subfolder and gathers all files in one flat map. `prefix` is the path from
// the plugin's root with a trailing slash, so "a.js" under prefix "lib/" is filed as "lib/a.js";
// the root has an empty prefix and depth 0. The first refusal ends the whole walk.
core::Result<void> plugin_folder_walk(const fs::path& folder, const std::string& prefix, core::PluginFiles& files,
                                      int depth) {
    if (depth > core::k_plugin_folder_depth_limit)
        return core::fail("that folder nests deeper than a plugin does");
    auto listing = platform::folder_list(folder);
    if (!listing)
        return core::fail(fmt::format("could not read {}: {}", core::utf8_lossy(folder.string()), listing.error()));
    for (const auto& entry : *listing) {
        // Tested before the folder rules, so a link is refused even when it bears the name of a
        // folder that would be skipped.
        if (entry.kind == platform::EntryKind::Link)
            return core::fail(core::plugin_link_refusal(core::utf8_lossy(entry.name)));
        if (entry.kind == platform::EntryKind::Folder) {
            // A skipped folder is not entered, so nothing in it counts towards the limits or can
            // cause a refusal.
            if (core::plugin_folder_skipped(entry.name))
                continue;
            if (auto walked = plugin_folder_walk(folder / entry.name, prefix + entry.name + "/", files, depth + 1);
                !walked)
                return walked;
            continue;
        }
        if (entry.size > core::k_plugin_file_limit)
            return core::fail(core::plugin_file_too_large(core::utf8_lossy(entry.name)));
        // The same conversion archive entries get, so both sources meet the path rules in one
        // form.
        const std::string relative = core::zip_listing_name(prefix + entry.name);
        if (!core::plugin_path_ok(relative))
            return core::fail(core::plugin_path_refusal(core::utf8_lossy(relative)));
        // Tested before the insert: the file that brings the map up to the limit is taken, the
        // next one refused.
        if (files.size() >= core::k_plugin_file_count_limit)
            return core::fail("that folder has more files in it than a plugin has");
        // The limit is passed again because the file may have grown since the listing gave its
        // size.
        auto bytes = platform::read_found_file(folder / entry.name, core::k_plugin_file_limit);
        if (!bytes)
            return core::fail(fmt::format("could not read {}: {}", core::utf8_lossy(relative), bytes.error()));
        files.insert_or_assign(relative, std::move(*bytes));
    }
    return {};
}

// On Unix the upper 16 bits of the external attributes hold the file mode: 0xA1FF0000 shifted by
// 16 is 0xA1FF, octal 120777, a symbolic link. Other systems give those bits no such meaning,
// hence the test of the system first.
bool entry_is_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// Opened as for reading: stored or deflated, not encrypted, its local header sound.
ZipEntry entry_open(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        return nullptr;
    // libzip marks in `valid` which fields it filled in; a field without its mark is not judged.
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
        return nullptr;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return nullptr;
    return ZipEntry(zip_fopen_index(archive, index, 0));
}

// Answers 0 when no size is known. It serves early refusals and the reserve; the read loop in
// archive_read enforces the file limit on the real bytes.
std::uint64_t declared_size(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    return stat.size;
}

// The archive index is kept with the name because folder entries are left out of the list, so a
// position in it is not an archive index.
struct Listed {
    zip_uint64_t index = 0;
    std::string name;
};

// Goes over the archive twice. The first pass checks every entry and collects the file names,
// since the plugin's folder can only be picked once all names are known; the second reads the
// files under that folder. A refused entry in the first pass therefore refuses the archive even if
// it lies outside the plugin.
core::Result<core::LoadedPlugin> archive_read(zip_t* archive, const std::optional<std::string>& path) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<Listed> listed;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive, index, 0);
        // The entry is opened only as a test and closed again at once.
        if (!raw || !entry_open(archive, index))
            return core::fail(std::string(k_zip_unreadable_entry));
        const std::string_view name = raw;
        if (core::zip_entry_is_folder(name))
            continue;
        // Judged on the name as the archive has it, before zip_listing_name converts it.
        if (core::zip_entry_escapes(name))
            return core::fail(std::string(core::k_zip_escapes));
        std::string listing = core::zip_listing_name(name);
        if (entry_is_link(archive, index))
            return core::fail(core::plugin_link_refusal(listing));
        listed.push_back({index, std::move(listing)});
    }
    std::vector<std::string> names;
    names.reserve(listed.size());
    for (const auto& entry : listed)
        names.push_back(entry.name);
    auto picked = path ? core::zip_named_folder(names, *path) : core::zip_plugin_pick(names);
    if (!picked)
        return core::fail(picked.error());
    const std::string& folder = *picked;

    core::PluginFiles files;
    std::uint64_t declared_total = 0;
    std::vector<char> chunk(k_read_chunk);
    for (const auto& entry : listed) {
        // Nothing for an entry outside the picked folder.
        const auto relative = core::zip_relative_path(entry.name, folder);
        if (!relative)
            continue;
        ZipEntry file = entry_open(archive, entry.index);
        if (!file)
            return core::fail(std::string(k_zip_unreadable_entry));
        if (core::archive_path_skipped(*relative))
            continue;
        if (!core::plugin_path_ok(*relative))
            return core::fail(core::plugin_path_refusal(*relative));
        const std::uint64_t declared = declared_size(archive, entry.index);
        if (declared > core::k_plugin_file_limit)
            return core::fail(core::plugin_file_too_large(*relative));
        // Skipped entries do not count. Each size added is at most the file limit and the sum is
        // tested every time, so it cannot grow unchecked from entry to entry.
        declared_total += declared;
        if (declared_total > core::k_plugin_archive_total_limit || files.size() >= core::k_plugin_file_count_limit)
            return core::fail("that zip holds more than a plugin does");
        std::string bytes;
        // The declared size has passed the file limit by now, so a false one cannot ask for a huge
        // allocation.
        bytes.reserve(static_cast<std::size_t>(declared));
        while (bytes.size() <= core::k_plugin_file_limit) {
            // One byte over the limit is enough to tell too large from just fitting. Were the
            // limit 102400, the first read would ask for 65536 bytes and the second for at most
            // 36865, 102401 in all. A file of exactly 102400 gets one more read, which returns 0
            // and ends the loop.
            const std::size_t room = core::k_plugin_file_limit + 1 - bytes.size();
            const zip_int64_t got = zip_fread(file.get(), chunk.data(), std::min(room, chunk.size()));
            // Also reached when the unpacked data does not match the entry's checksum, which
            // libzip compares at the end of the data.
            if (got < 0)
                return core::fail(fmt::format("could not read {} out of the zip: {}", *relative,
                                              zip_file_strerror(file.get())));
            if (got == 0)
                break;
            bytes.append(chunk.data(), static_cast<std::size_t>(got));
        }
        if (bytes.size() > core::k_plugin_file_limit)
            return core::fail(core::plugin_file_too_large(*relative));
        files.insert_or_assign(*relative, std::move(bytes));
    }
    return core::plugin_json_parse(std::move(files));
}

// Bytes of the file from `offset`, as many as it holds up to `size`; nothing when it cannot be read.
std::optional<std::string> file_bytes_at(int fd, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own position alone, and may return less than asked: with
        // 60 of 100 bytes read, the next call asks for 40 at offset + 60.
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // Cut to what was read when the file ended early.
    bytes.resize(done);
    return bytes;
}

// A directory of more than this is left to the zip reader's own checks.
constexpr std::uint64_t k_directory_check_limit = 64 * 1024 * 1024;

// Has to look at the raw directory, because zip_get_name gives a C string: a name with a NUL in it
// would reach the later checks cut short, "a.js" for "a.js", NUL, ".txt". The directory is found
// from the archive's tail, and its span counts from the start of the archive.
bool memory_names_hold_nul(std::string_view archive) {
    const std::string_view tail = archive.substr(archive.size() - std::min(archive.size(), core::k_zip_tail_limit));
    const auto span = core::zip_directory_span(tail, archive.size());
    return span && core::zip_directory_names_hold_nul(archive.substr(span->offset, span->size));
}

bool file_names_hold_nul(int fd, std::uint64_t total) {
    // The minimum is taken in 64 bits before narrowing, and keeps total - tail_size from going
    // below zero for a small file.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(total, core::k_zip_tail_limit));
    const auto tail = file_bytes_at(fd, total - tail_size, tail_size);
    if (!tail)
        return false;
    const auto span = core::zip_directory_span(*tail, total);
    if (!span || span->size > k_directory_check_limit)
        return false;
    const auto directory = file_bytes_at(fd, span->offset, static_cast<std::size_t>(span->size));
    return directory && core::zip_directory_names_hold_nul(*directory);
}

// The caller's file is read from a descriptor opened without waiting, so a FIFO named x.zip
// cannot hold the read.
core::Result<core::LoadedPlugin> zip_file_read(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return core::fail("could not open that zip: " + platform::os_error_text(errno));
    struct stat info {};
    // Asked of the open descriptor rather than the path, so the file judged is the file read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return core::fail("could not open that zip: not a regular file");
    }
    // libzip takes an empty file for an empty archive; it is no zip at all.
    if (info.st_size == 0) {
        ::close(fd);
        return core::fail(std::string(k_not_readable_zip));
    }
    // Done before zip_fdopen, which closes this descriptor when it succeeds.
    if (file_names_hold_nul(fd, static_cast<std::uint64_t>(info.st_size))) {
        ::close(fd);
        return core::fail(std::string(core::k_zip_escapes));
    }
    int error = 0;
    // On success the archive holds its own copy of the descriptor and has closed this one.
    ZipArchive archive(zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        ::close(fd);
        return core::fail(std::string(k_not_readable_zip));
    }
    return archive_read(archive.get(), std::nullopt);
}

}  // namespace

// Keeps the last part that is neither empty nor ".": "/p/x.zip/" and "/p/x.zip/." both give
// "x.zip". A ".." is kept during the loop and turned into an empty name at the end, so "a/.." does
// not answer "a".
std::string path_last_name(const std::string& path) {
    std::string last;
    for (const auto& part : fs::path(path).relative_path()) {
        const std::string text = part.string();
        if (!text.empty() && text != ".")
            last = text;
    }
    return last == ".." ? std::string() : last;
}

core::Result<core::LoadedPlugin> plugin_source_load(const std::string& path) {
    const std::string name = path_last_name(path);
    // Folders come first, so a folder named "x.zip" is walked as a folder and not opened as an
    // archive.
    if (platform::folder_exists(path)) {
        core::PluginFiles files;
        if (auto walked = plugin_folder_walk(path, "", files, 0); !walked)
            return core::fail(walked.error());
        if (!files.contains("plugin.json"))
            return core::fail(fmt::format("{} has no plugin.json in it", core::utf8_lossy(name)));
        return core::plugin_json_parse(std::move(files));
    }
    if (zip_extension(name))
        return zip_file_read(path);
    if (name == "plugin.json")
        return core::fail("pick the folder that plugin.json is in, rather than the file itself");
    return core::fail("a plugin is a folder or a .zip of one");
}

core::Result<core::LoadedPlugin> zip_bytes_read(std::string_view archive, const std::optional<std::string>& path) {
    // An empty buffer is refused up front, as zip_file_read does with an empty file.
    if (archive.empty())
        return core::fail(std::string(k_not_readable_zip));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes with the caller: libzip reads from `archive` itself, which must stay
    // in place until `opened` is gone.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return core::fail(std::string(k_not_readable_zip));
    }
    ZipArchive opened(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    // Only a successful open takes over the source; after a failed one it is still to be freed
    // here.
    if (!opened) {
        zip_source_free(source);
        return core::fail(std::string(k_not_readable_zip));
    }
    // Must come before archive_read, which sees names only up to their first NUL.
    if (memory_names_hold_nul(archive))
        return core::fail(std::string(core::k_zip_escapes));
    return archive_read(opened.get(), path);
}

}  // namespace corvanta::host
