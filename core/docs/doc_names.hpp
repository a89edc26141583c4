// Document names from text alone: the media kinds, display forms of paths, and the rules a typed
// name passes before it becomes a file (reserved names, parts that step out of their folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/docs/doc_error.hpp"

namespace corvanta::core {

// "image", "video", "audio" or "pdf" by the name's extension (any ASCII case); nothing otherwise.
std::optional<std::string_view> media_kind_of(std::string_view path);

// The last component of a path text; empty for a path ending in "/", ".." or ".".
std::string_view path_file_name(std::string_view path);

// The path without a leading "\\?\".
std::string path_strip_verbatim(std::string_view path);

// The path relative to the root when it lies under it (whole components), else the whole path.
std::string path_slashes_forward(std::string_view root, std::string_view path);

// The name with ".md" appended unless it is markdown already; EBADNAME for a reserved device
// stem ("con", "prn", "aux", "nul", "com1"…"com9", "lpt1"…"lpt9"): such a file cannot be opened
// where the documents may travel.
DocResult<std::string> doc_name_check(std::string_view name);

// What a typed name means: a full path (the root plays no part), or folders below the root and
// the checked file name.
struct DocNamePlan {
    enum class Form { FullPath, ForeignFullPath, BelowRoot };
    Form form = Form::BelowRoot;
    std::string full_path;             // FullPath: the path with the checked name
    std::vector<std::string> folders;  // BelowRoot
    std::string file;                  // BelowRoot: the checked name
};

// ENONAME for an empty name; EBADNAME for "." or ".." parts, for nothing left to call a file,
// and for a reserved name. A name beginning "/" is a full path; the Windows forms ("\\server",
// "C:\", "C:/") are recognised as full paths this system cannot hold.
DocResult<DocNamePlan> doc_name_plan(std::string_view name);

}  // namespace corvanta::core
