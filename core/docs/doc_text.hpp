// A document's bytes and the text the page edits: the byte-order mark, the line ending the file
// mostly uses, and the first line of a new document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta::core {

inline constexpr std::string_view k_utf8_bom = "\xEF\xBB\xBF";

// Every "\r\n" as "\n"; a lone "\r" stays.
std::string crlf_to_lf(std::string_view text);

// "\r\n" when lone line feeds are fewer than CRLF pairs, else "\n" (ties and no breaks too).
std::string_view doc_eol_of(std::string_view content);

struct DocContent {
    std::string text;  // without the byte-order mark, LF line breaks
    std::string_view eol;
    bool bom = false;
};

// The bytes of a file (valid UTF-8) as the page edits them.
DocContent doc_content_of(std::string_view bytes);

// The bytes written for the page's text: LF breaks, or CRLF for an `eol` of "\r\n"; the mark first
// when `bom`.
std::string doc_bytes_of(std::string_view text, std::string_view eol, bool bom);

// "# " + the stem as words + "\n\n": "_" and "-" are spaces, runs of white space one space, the
// first character upper-cased (full Unicode); "Untitled" when nothing is left.
std::string doc_title_content(std::string_view file_name);

// Bytes in KB as the size messages show them: rounded to the nearest, halves up.
std::uint64_t doc_size_kb(std::uint64_t bytes);

}  // namespace corvanta::core
