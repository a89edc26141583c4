// Removes control sequences without interpreting them: enough for CSI colours and cursor moves.
#include "core/terminals/ansi_strip.hpp"

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

constexpr char k_escape = '\x1b';

}  // namespace

std::string ansi_strip(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t escape = text.find(k_escape, at);
        if (escape == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, escape - at));
        at = escape + 1;
        if (at >= text.size())
            break;
        if (text[at] == '[') {
            ++at;
            while (at < text.size() && !ascii_letter(text[at]))
                ++at;
            if (at < text.size())
                ++at;
        } else {
            // The character after ESC goes whole, even when it takes several bytes.
            at += utf8_step(text, at).length;
        }
    }
    return out;
}

}  // namespace corvanta::core
