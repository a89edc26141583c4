// Project names: one folder, visible in the sidebar, and portable to the systems users sync to.
#include "core/projects/names.hpp"

#include <array>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Checks a typed name against one rule after another and returns either the cleaned name or the
// first broken rule as a sentence and a code. White space around the name goes first, then its
// characters are tested, and then trailing dots and spaces are cut to get the stem. Length,
// reserved names and skipped folders are judged on that stem, because it is what gets returned.
// The order of the tests decides which message the user sees.
constexpr std::string_view k_forbidden = "\"*/:<>?\\|";

// The folders the scan never lists, as a name rule sees them (A–Z folded).
constexpr std::array<std::string_view, 15> k_scan_skipped = {
    "out", "bin", "obj", "coverage", ".git", "dist", "node_modules", ".idea",
    "build", ".next", ".cache", ".turbo", "target", "vendor", ".vscode",
};

bool control_character(char32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

// Counts characters, not bytes, so 64 two-byte letters fit the limit although they take 128 bytes.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += utf8_step(text, at).length)
        ++count;
    return count;
}

// Without trailing dots and spaces, then without the white space left before them.
std::string_view stem_of(std::string_view name) {
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '))
        --end;
    name = name.substr(0, end);
    const std::string_view trimmed = unicode_trim(name);
    // unicode_trim also cuts the front, so only its end is used here, measured from the start of
    // the name. An empty result returns early, as its pointer need not lie inside the name.
    return trimmed.empty() ? trimmed : name.substr(0, trimmed.data() - name.data() + trimmed.size());
}

NameProblem bad(std::string error) { return {std::move(error), "EBADNAME"}; }

}  // namespace

bool project_name_reserved(std::string_view stem) {
    const std::string folded = ascii_lowered(stem);
    if (folded == "con" || folded == "prn" || folded == "aux" || folded == "nul")
        return true;
    // The size test comes first and keeps index 3 in range. "COM7" is reserved; "com0" and "com10"
    // are not.
    return folded.size() == 4 && (folded.starts_with("com") || folded.starts_with("lpt")) && folded[3] >= '1' &&
           folded[3] <= '9';
}

std::variant<std::string, NameProblem> project_name_validate(std::string_view typed) {
    const std::string_view name = unicode_trim(typed);
    if (name.empty())
        return NameProblem{"give the project a name", "ENONAME"};
    // Without this test both would be reduced to an empty stem and get the vaguer message below.
    if (name == "." || name == "..")
        return bad("a project cannot be called . or ..");
    const std::size_t forbidden = name.find_first_of(k_forbidden);
    if (forbidden != std::string_view::npos) {
        const char found = name[forbidden];
        if (found == '/' || found == '\\')
            return bad("a project name is one folder, not a path — no slashes");
        return bad(std::string("a folder name cannot contain ") + found);
    }
    // Whole characters are decoded because the bytes of ordinary letters can fall in the control
    // range: "É" is C3 89, and 89 alone would look like a control.
    for (std::size_t at = 0; at < name.size();) {
        const Utf8Step step = utf8_step(name, at);
        if (control_character(step.code))
            return bad("that name has something in it a folder name cannot hold");
        at += step.length;
    }
    // A name of dots and spaces only is told it holds nothing, rather than that it is hidden.
    const std::string_view stem = stem_of(name);
    if (stem.empty())
        return bad("there is nothing in that name a folder can be called");
    if (name.front() == '.')
        return bad("a name starting with a dot is hidden, so the project would not show in the sidebar");
    if (scalar_count(stem) > project_name_max_chars)
        return bad("that name is longer than " + std::to_string(project_name_max_chars) + " characters");
    // Judging the stem means "con." is refused just like "con".
    if (project_name_reserved(stem))
        return bad(std::string(stem) + " is a reserved Windows name");
    const std::string folded = ascii_lowered(stem);
    for (std::string_view skipped : k_scan_skipped)
        if (folded == skipped)
            return bad(std::string(stem) + " is a folder the scan skips, so the project would not show in the sidebar");
    return std::string(stem);
}

}  // namespace corvanta::core
