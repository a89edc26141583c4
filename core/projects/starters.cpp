// Starter files hold the cleaned name unescaped: the name rules already keep out every character
// that would break them.
#include "core/projects/starters.hpp"

#include <array>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

// Builds the text of a new project's first files: one manifest or page chosen by kind, a readme
// and notes for coding agents. Each text is a list of lines, and every line gets a line feed, the
// last one included. The name appears as given where people read it and as a slug where a package
// tool wants an identifier. Since nothing is escaped, the name must already have passed
// project_name_validate.
std::string lines(std::initializer_list<std::string> each) {
    std::string text;
    for (const std::string& line : each)
        text += line + "\n";
    return text;
}

// Shorter than the scan's own list: "bin", "obj", "vendor" and "coverage" are not skipped here.
constexpr std::array<std::string_view, 9> k_template_skipped = {
    "out", ".git", "dist", "build", ".next", "target", ".cache", ".turbo", "node_modules",
};

}  // namespace

// "My Game 2!" becomes "my-game-2-" in the loop and "my-game-2" once the ends are trimmed. Only
// replacement dashes are held back after another dash; typed ones are all kept, so "a--b" stays as
// it is.
std::string project_slug(std::string_view name) {
    std::string slug;
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[at]);
        // A non-ASCII character is one character however many bytes it takes.
        std::size_t length = 1;
        if (c >= 0x80)
            while (at + length < name.size() && (static_cast<unsigned char>(name[at + length]) & 0xC0) == 0x80)
                ++length;
        if (ascii_letter(static_cast<char>(c)))
            slug += ascii_lower(static_cast<char>(c));
        else if (ascii_digit(static_cast<char>(c)) || c == '-' || c == '_')
            slug += static_cast<char>(c);
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
        at += length;
    }
    // A name without ASCII letters or digits leaves nothing to keep, so it gets a fixed fallback
    // and the slug is never empty.
    const std::size_t begin = slug.find_first_not_of("-_");
    if (begin == std::string::npos)
        return "project";
    return slug.substr(begin, slug.find_last_not_of("-_") - begin + 1);
}

// Each file is one that project_kind_of recognizes, so a folder holding just that file is read
// back as the same kind. A kind without a starter, such as "folder", gives nothing.
std::optional<StarterFile> project_starter_files(std::string_view kind, std::string_view name) {
    const std::string plain(name);
    const std::string slug = project_slug(name);
    if (kind == "go")
        return StarterFile{"go.mod", lines({"module " + slug, "", "go 1.22"})};
    if (kind == "web")
        return StarterFile{"index.html",
                           lines({"<!doctype html>", "<html lang=\"en\">", "  <head>", "    <meta charset=\"utf-8\" />",
                                  "    <title>" + plain + "</title>", "  </head>", "  <body>", "  </body>", "</html>"})};
    if (kind == "node")
        return StarterFile{"package.json", lines({"{", "  \"name\": \"" + slug + "\",", "  \"version\": \"0.1.0\",",
                                                  "  \"private\": true", "}"})};
    if (kind == "rust")
        return StarterFile{"Cargo.toml", lines({"[package]", "name = \"" + slug + "\"", "version = \"0.1.0\"",
                                                "edition = \"2021\"", "", "[dependencies]"})};
    if (kind == "python")
        return StarterFile{"pyproject.toml", lines({"[project]", "name = \"" + slug + "\"", "version = \"0.1.0\""})};
    // The name goes straight into a JSON string, which stays whole because the name rules refuse
    // quotes, backslashes and control characters. rojo_facts later reads it back as the place
    // name.
    if (kind == "roblox")
        return StarterFile{"default.project.json",
                           lines({"{", "  \"name\": \"" + plain + "\",", "  \"tree\": {",
                                  "    \"$className\": \"DataModel\"", "  }", "}"})};
    return std::nullopt;
}

// The empty second line leaves a blank line under the heading.
std::string project_readme_text(std::string_view name) { return lines({"# " + std::string(name), ""}); }

std::string project_claude_md_text(std::string_view name) {
    return lines({"# Working in " + std::string(name), "",
                  "Instructions for Claude Code and any other AI coding agent working in this",
                  "project. Replace this with what somebody arriving here needs to know first."});
}

// The comparison is exact, so "Build" is not skipped, and neither are other dot names such as
// ".vscode".
bool template_skipped(std::string_view name) {
    for (std::string_view skipped : k_template_skipped)
        if (name == skipped)
            return true;
    return false;
}

}  // namespace corvanta::core
