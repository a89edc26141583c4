// The value grammars. They stay narrow on purpose: a value goes into a style variable as written,
// so anything that could close the declaration or call a function is refused.
#include "core/customize/values.hpp"

#include <algorithm>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

bool hex_digit(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Judges characters only, after trimming: "50%" and " .5 " pass, while a sign, a letter, an inner
// space or an empty part fails. The number's range is not looked at.
bool colour_part(std::string_view part) {
    part = unicode_trim(part);
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return ascii_digit(c) || c == '.' || c == '%'; });
}

}  // namespace

bool customize_colour_check(std::string_view text) {
    text = unicode_trim(text);
    if (text.starts_with('#')) {
        std::string_view digits = text.substr(1);
        const std::size_t n = digits.size();
        return (n == 3 || n == 4 || n == 6 || n == 8) && std::all_of(digits.begin(), digits.end(), hex_digit);
    }
    std::string_view inside;
    // The match is exact: lower case, with no space before the parenthesis.
    if (text.starts_with("rgba("))
        inside = text.substr(5);
    else if (text.starts_with("rgb("))
        inside = text.substr(4);
    else
        return false;
    if (inside.empty() || !inside.ends_with(')'))
        return false;
    inside.remove_suffix(1);
    std::size_t parts = 0;
    for (;;) {
        // Without a further comma `find` gives npos, and substr(0, npos) is the whole rest, so the
        // last part runs through the same check. "1,2,3," fails on the empty part after its last
        // comma, and a fifth part fails on the count.
        const std::size_t comma = inside.find(',');
        if (!colour_part(inside.substr(0, comma)) || ++parts > 4)
            return false;
        if (comma == std::string_view::npos)
            break;
        inside.remove_prefix(comma + 1);
    }
    return parts >= 3;
}

bool customize_font_stack_check(std::string_view text) {
    text = unicode_trim(text);
    // The size is counted in bytes after trimming, so a letter outside ASCII costs more than one.
    return !text.empty() && text.size() <= 600 && text.find_first_of("{};<>\\()") == std::string_view::npos;
}

bool customize_length_check(std::string_view text) {
    text = unicode_trim(text);
    // For a text made only of digits and points the search gives npos; the min turns that into the
    // size, since substr(npos) below would throw. "1.5rem" gives a run of 3 and the unit "rem".
    const std::size_t run = std::min(text.find_first_not_of("0123456789."), text.size());
    std::string_view number = text.substr(0, run);
    const auto points = std::count(number.begin(), number.end(), '.');
    // "5." and ".5" pass; "." and "1.2.3" do not. "10 px" fails further down, because its unit is
    // " px" with the space.
    if (number.empty() || points > 1 || number == ".")
        return false;
    std::string_view unit = text.substr(run);
    return unit.empty() || unit == "%" || unit == "px" || unit == "em" || unit == "rem";
}

}  // namespace corvanta::core
