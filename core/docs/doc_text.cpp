/*
 * Converts between the bytes of a file and the text a page edits. Reading takes off the byte-order
 * mark, notes the prevailing line ending and turns CRLF into LF; writing needs that flag and
 * ending handed back to rebuild the bytes. A file that mixes CRLF and LF is therefore written back
 * with one of them throughout. The title and size helpers are independent of this round trip.
 */
#include "core/docs/doc_text.hpp"

#include <utf8proc.h>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// lf counts every line feed, those inside CRLF pairs included, so lf - crlf is the number of lone
// ones and cannot wrap below zero.
struct BreakCount {
    std::size_t crlf = 0;
    std::size_t lf = 0;
};

BreakCount breaks_of(std::string_view content) {
    BreakCount count;
    for (std::size_t at = 0; at < content.size(); ++at) {
        if (content[at] != '\n')
            continue;
        ++count.lf;
        if (at > 0 && content[at - 1] == '\r')
            ++count.crlf;
    }
    return count;
}

std::string_view stem_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// The one common letter whose upper case is two letters; utf8proc maps single letters only.
std::string upper_first(char32_t code) {
    if (code == U'\u00DF')
        return "SS";
    std::string out;
    utf8_append(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(code))));
    return out;
}

}  // namespace

std::string crlf_to_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            continue;
        out.push_back(text[at]);
    }
    return out;
}

std::string_view doc_eol_of(std::string_view content) {
    const BreakCount count = breaks_of(content);
    // With 3 line feeds of which 2 are in pairs, 1 < 2 picks CRLF; with 4 and 2 it is a tie and LF
    // wins.
    return count.lf - count.crlf < count.crlf ? "\r\n" : "\n";
}

DocContent doc_content_of(std::string_view bytes) {
    DocContent content;
    if (bytes.size() > 2 && bytes.starts_with(k_utf8_bom)) {
        content.bom = true;
        bytes.remove_prefix(k_utf8_bom.size());
    }
    // The ending has to be counted before crlf_to_lf removes the pairs. The view points at a
    // string literal, so it outlives the bytes.
    content.eol = doc_eol_of(bytes);
    content.text = crlf_to_lf(bytes);
    return content;
}

std::string doc_bytes_of(std::string_view text, std::string_view eol, bool bom) {
    // Normalised first, since a "\r\n" still in the text would otherwise be written as "\r\r\n".
    const std::string lf = crlf_to_lf(text);
    std::string out;
    out.reserve(lf.size() + (bom ? 3 : 0));
    if (bom)
        out += k_utf8_bom;
    if (eol != "\r\n")
        return out + lf;
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string doc_title_content(std::string_view file_name) {
    std::string spaced(stem_of(file_name));
    // Going byte by byte is fine here: neither character can occur inside a multi-byte UTF-8
    // sequence.
    for (char& c : spaced)
        if (c == '_' || c == '-')
            c = ' ';

    std::string title;
    bool pending_space = false;
    for (std::size_t at = 0; at < spaced.size();) {
        const Utf8Step step = utf8_step(spaced, at);
        const std::string_view bytes = std::string_view(spaced).substr(at, step.length);
        at += step.length;
        if (step.valid && unicode_space(step.code)) {
            // A space is only remembered, and written once another character follows, so leading
            // and trailing ones vanish: "__my-new_note.md" becomes "# My new note".
            pending_space = !title.empty();
            continue;
        }
        if (pending_space)
            title += ' ';
        pending_space = false;
        if (title.empty() && step.valid) {
            title += upper_first(step.code);
            continue;
        }
        title += bytes;
    }
    if (title.empty())
        title = "Untitled";
    return "# " + title + "\n\n";
}

// 511 bytes give 0, 512 give 1 and 1536 give 2.
std::uint64_t doc_size_kb(std::uint64_t bytes) { return (bytes + 512) / 1024; }

}  // namespace corvanta::core
