/*
 * Decides from entry names and raw directory bytes which parts of a zip make up a plugin, without
 * unpacking anything. The escape test splits at both separators and so works on raw names, while
 * the folder choice and the relative paths split at "/" alone and need names already passed
 * through zip_listing_name. The folder that zip_plugin_pick or zip_named_folder returns is the one
 * zip_relative_path takes. The byte readers form a second path: the end of the archive gives the
 * span of the central directory, whose bytes are then searched for NULs. No state is kept between
 * calls.
 */
#include "core/plugins/archive_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

// A folder holding a plugin.json, without trailing slashes; depth counts its non-empty parts, so 0
// is the archive's top.
struct Candidate {
    std::string folder;
    std::size_t depth = 0;
};

}  // namespace

bool zip_entry_escapes(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return true;
    // A root, a UNC or device prefix ("\\server", "\\?\") and a drive ("C:", also "C:x") all sit
    // at the start.
    if (!name.empty() && separator(name.front()))
        return true;
    if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':')
        return true;
    // Tested after each "..", not just at the end: "a/../b" runs 1, 0, 1 and passes, while
    // "a/../../b" reaches -1 and is refused although it would come back up to 0.
    long depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !separator(name[end]))
            ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return true;
        } else if (!part.empty() && part != ".") {
            // Empty and "." parts must not count: if they did, "a//../.." would end at 0 instead
            // of -1 and pass.
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

bool zip_entry_is_folder(std::string_view name) { return !name.empty() && separator(name.back()); }

std::string zip_listing_name(std::string_view name) {
    std::string listed(name);
    std::replace(listed.begin(), listed.end(), '\\', '/');
    return listed;
}

bool archive_path_skipped(std::string_view relative) {
    for (;;) {
        // Whole parts are compared, so ".gitignore" is kept; without a slash, substr takes all
        // that is left as the last part.
        const std::size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        if (part == ".git" || part == "node_modules")
            return true;
        if (slash == std::string_view::npos)
            return false;
        relative.remove_prefix(slash + 1);
    }
}

Result<std::string> zip_plugin_pick(const std::vector<std::string>& listing) {
    std::vector<Candidate> candidates;
    for (const std::string& name : listing) {
        const std::size_t slash = name.rfind('/');
        const std::string_view last = slash == std::string::npos ? std::string_view(name)
                                                                 : std::string_view(name).substr(slash + 1);
        if (last != "plugin.json")
            continue;
        std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
        // A doubled slash, as in "a//plugin.json", would leave "a/" here, and zip_relative_path
        // expects the folder to be followed by a slash, not to end in one.
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        std::size_t depth = 0;
        bool in_part = false;
        for (const char c : folder) {
            // Counts the first character of each part, so "a//b" has depth 2, not 3.
            if (c != '/' && !in_part)
                ++depth;
            in_part = c != '/';
        }
        if (depth <= 2)
            candidates.push_back({std::move(folder), depth});
    }
    if (candidates.empty())
        return fail("that zip has no plugin.json in it");
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.depth < b.depth; });
    // After the sort a tie matters just at the shallowest level: depths 0, 1, 1 pick the top,
    // while 1, 1 cannot be decided and fail.
    if (candidates.size() > 1 && candidates[0].depth == candidates[1].depth)
        return fail("that holds more than one plugin — name the one you want, or add them one at a time");
    return std::move(candidates.front().folder);
}

Result<std::string> zip_named_folder(const std::vector<std::string>& listing, std::string_view path) {
    if (listing.empty())
        return fail("that download was empty");
    const std::string& first = listing.front();
    // With a first entry "repo-main/readme.md" and the path "/tools/x/", the folder becomes
    // "repo-main/tools/x", and the listing must hold "repo-main/tools/x/plugin.json".
    std::string folder = first.substr(0, first.find('/'));
    std::string_view named = path;
    while (!named.empty() && named.front() == '/')
        named.remove_prefix(1);
    while (!named.empty() && named.back() == '/')
        named.remove_suffix(1);
    folder += '/';
    folder += named;
    const std::string manifest = folder + "/plugin.json";
    if (std::find(listing.begin(), listing.end(), manifest) == listing.end())
        return fail(fmt::format("there is no plugin.json in {}", path));
    return folder;
}

std::optional<std::string> zip_relative_path(std::string_view listing_name, std::string_view folder) {
    std::string_view rest = listing_name;
    if (!folder.empty()) {
        // The slash test keeps the folder "a/b" from claiming "a/bc/x.js"; the size test before it
        // keeps the index in range.
        if (!rest.starts_with(folder) || rest.size() <= folder.size() || rest[folder.size()] != '/')
            return std::nullopt;
        rest.remove_prefix(folder.size());
    }
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return std::string(rest);
}

namespace {

// Goes from the highest byte down, so 50 4B 05 06 gives 0x06054b50. The cast stops bytes above
// 0x7F from being sign-extended where char is signed. There is no range check: the caller must
// make sure that at + width fits.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

std::optional<ZipDirectorySpan> zip_directory_span(std::string_view tail, std::uint64_t total) {
    if (tail.size() < 22 || tail.size() > total)
        return std::nullopt;
    const std::uint64_t tail_start = total - tail.size();
    // Searches backward from the last place where a 22-byte end record fits, so the record nearest
    // the end is taken; a tail of exactly 22 bytes is tried at 0 alone.
    for (std::size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (little_endian(tail, at, 4) != 0x06054b50)
            continue;
        ZipDirectorySpan span{little_endian(tail, at + 16, 4), little_endian(tail, at + 12, 4)};
        // All ones in a 32-bit field mean that the real value is in the zip64 record, which is
        // reached through the 20-byte locator directly before the end record.
        const bool zip64 = span.offset == 0xFFFFFFFF || span.size == 0xFFFFFFFF;
        if (zip64) {
            if (at < 20 || little_endian(tail, at - 20, 4) != 0x07064b50)
                return std::nullopt;
            const std::uint64_t record = little_endian(tail, at - 20 + 8, 8);
            if (record < tail_start || record - tail_start + 56 > tail.size())
                return std::nullopt;
            const std::size_t in_tail = static_cast<std::size_t>(record - tail_start);
            if (little_endian(tail, in_tail, 4) != 0x06064b50)
                return std::nullopt;
            span = {little_endian(tail, in_tail + 48, 8), little_endian(tail, in_tail + 40, 8)};
        }
        // Written as a subtraction because offset + size could wrap around in 64 bits; the first
        // test keeps the subtraction itself from wrapping.
        if (span.offset > total || span.size > total - span.offset)
            return std::nullopt;
        return span;
    }
    return std::nullopt;
}

bool zip_directory_names_hold_nul(std::string_view directory) {
    std::size_t at = 0;
    // Each header has 46 fixed bytes before its name; that much must be there before the signature
    // and lengths are read.
    while (at + 46 <= directory.size() && little_endian(directory, at, 4) == 0x02014b50) {
        const std::size_t name = little_endian(directory, at + 28, 2);
        const std::size_t extra = little_endian(directory, at + 30, 2);
        const std::size_t comment = little_endian(directory, at + 32, 2);
        if (at + 46 + name > directory.size())
            return false;
        if (directory.substr(at + 46, name).find('\0') != std::string_view::npos)
            return true;
        // Extra data and comment follow the name, so with lengths 10, 4 and 0 the next header
        // starts 60 bytes on.
        at += 46 + name + extra + comment;
    }
    return false;
}

}  // namespace corvanta::core
