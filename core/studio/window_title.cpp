/*
 * Cleans a raw window title for display and, separately, strips the Studio ending from a title to
 * find the place name.
 */
#include "core/studio/window_title.hpp"

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

constexpr std::size_t k_title_units = 511;

}  // namespace

std::string window_title_clean(std::string_view raw) {
    std::string out;
    std::size_t units = 0;
    for (std::size_t at = 0; at < raw.size() && units < k_title_units;) {
        const Utf8Step step = utf8_step(raw, at);
        at += step.length;
        // Code points above U+FFFF take two UTF-16 units, so with 510 used such a character no
        // longer fits.
        const std::size_t width = step.code > 0xffff ? 2 : 1;
        if (units + width > k_title_units) {
            // Half a surrogate pair is all that fits, and it is not a character.
            utf8_append(out, U'\uFFFD');
            break;
        }
        utf8_append(out, step.code);
        units += width;
    }
    return out;
}

std::string studio_place_from_title(std::string_view title) {
    std::string_view text = unicode_trim(title);
    // ASCII lowering keeps the byte length, so an ending measured on the lowered copy can be cut
    // from `text`, whose own case survives.
    const std::string lowered = ascii_lowered(text);
    for (std::string_view dash : {"-", "\u2013", "\u2014"}) {
        const std::string ending = std::string(dash) + " roblox studio";
        if (lowered.size() >= ending.size() && lowered.ends_with(ending)) {
            text = unicode_trim(text.substr(0, text.size() - ending.size()));
            break;
        }
    }
    // A bare product name has no dash to match above, so it needs its own test.
    if (ascii_equal_folded(text, "roblox studio"))
        return {};
    return std::string(unicode_trim(text));
}

}  // namespace corvanta::core
