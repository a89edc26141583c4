// Numbers too long for 64 bits saturate rather than fail: a first byte that large lies past any
// end, a last byte that large is cut at the end, a suffix that large is the whole file.
#include "core/media/byte_range.hpp"

#include <limits>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

constexpr std::uint64_t k_saturated = std::numeric_limits<std::uint64_t>::max();

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Nothing when the text is empty or holds anything but digits.
std::optional<std::uint64_t> number_read(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!ascii_digit(c))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (k_saturated - digit) / 10 ? k_saturated : value * 10 + digit;
    }
    return value;
}

ByteRangeAnswer whole(std::uint64_t size) { return {ByteRangeAnswer::Kind::Whole, 0, size}; }

ByteRangeAnswer unsatisfiable() { return {ByteRangeAnswer::Kind::Unsatisfiable, 0, 0}; }

ByteRangeAnswer partial(std::uint64_t first, std::uint64_t last) {
    return {ByteRangeAnswer::Kind::Partial, first, last - first + 1};
}

}  // namespace

ByteRangeAnswer byte_range_read(std::optional<std::string_view> header, std::uint64_t size) {
    if (!header)
        return whole(size);
    const std::string_view value = trimmed(*header);
    constexpr std::string_view unit = "bytes=";
    if (value.size() < unit.size() || !ascii_equal_folded(value.substr(0, unit.size()), unit))
        return whole(size);
    const std::string_view set = value.substr(unit.size());
    const std::size_t dash = set.find('-');
    if (dash == std::string_view::npos || set.find(',') != std::string_view::npos)
        return whole(size);
    const std::string_view before = set.substr(0, dash);
    const std::string_view after = set.substr(dash + 1);
    const auto first = number_read(before);
    const auto last = number_read(after);
    if ((!before.empty() && !first) || (!after.empty() && !last) || (!first && !last))
        return whole(size);

    if (!first) {
        if (*last == 0 || size == 0)
            return unsatisfiable();
        return partial(*last >= size ? 0 : size - *last, size - 1);
    }
    if ((last && *last < *first) || *first >= size)
        return unsatisfiable();
    return partial(*first, last && *last < size ? *last : size - 1);
}

}  // namespace corvanta::core
