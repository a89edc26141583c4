// Host forms follow the URL standard's host parser, so that a number written another way (127.1,
// 0x7f.1, 2130706433) counts as the address a browser engine would connect to.
#include "core/browser/loopback.hpp"

#include <array>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/browser/url.hpp"

namespace corvanta::core {

namespace {

// Reads one dotted field as hexadecimal after "0x", octal after a leading "0", and decimal
// otherwise: "0x7f" is 127 and "0177" is 127 too. A lone "0" stays decimal, "0x" with no digits
// counts as 0, and "08" is refused because 8 is no octal digit.
std::optional<std::uint64_t> ipv4_number(std::string_view field) {
    if (field.empty())
        return std::nullopt;
    unsigned base = 10;
    if (field.size() >= 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
        base = 16;
        field.remove_prefix(2);
    } else if (field.size() >= 2 && field[0] == '0') {
        base = 8;
        field.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : field) {
        unsigned digit;
        if (ascii_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f')
            digit = static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
        else
            return std::nullopt;
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Tested after each digit, so `value` is at most 32 bits wide before the next
        // multiplication and cannot overflow however long the field is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ipv4_parse(std::string_view host) {
    std::vector<std::string_view> fields;
    // The piece after the last dot is always pushed, so an empty host or a doubled dot yields an
    // empty field, which ipv4_number refuses.
    for (std::size_t start = 0;;) {
        const std::size_t dot = host.find('.', start);
        fields.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (fields.empty() || fields.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto field : fields) {
        auto number = ipv4_number(field);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    std::uint64_t address = 0;
    // Every field but the last is one byte, placed from the top: in "127.1" the 127 is shifted by
    // 24 bits.
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        if (numbers[index] > 255)
            return std::nullopt;
        address |= numbers[index] << (8 * (3 - index));
    }
    const std::uint64_t last = numbers.back();
    if (last >= (1ull << (8 * (5 - numbers.size()))))
        return std::nullopt;
    return static_cast<std::uint32_t>(address + last);
}

bool ipv4_loopback(std::uint32_t address) { return (address >> 24) == 127 || address == 0; }

std::optional<std::array<std::uint16_t, 8>> ipv6_parse(std::string_view text) {
    std::array<std::uint16_t, 8> groups{};
    std::size_t count = 0;
    // Index of the group before which "::" stood. Groups are first stored side by side and spread
    // out at the end.
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    if (text.substr(0, 2) == "::") {
        compress = 0;
        at = 2;
    } else if (!text.empty() && text[0] == ':') {
        return std::nullopt;
    }
    while (at < text.size()) {
        if (count == 8)
            return std::nullopt;
        // Each group consumes the colon after it, so a colon found here is the second one of "::".
        // Only one "::" may occur, as two would leave the number of zero groups open.
        if (text[at] == ':') {
            if (compress)
                return std::nullopt;
            compress = count;
            ++at;
            continue;
        }
        const std::size_t end = text.find(':', at);
        std::string_view group = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (group.find('.') != std::string_view::npos) {
            // A dotted part must come last and fills two groups, so at most six may stand before
            // it.
            if (end != std::string_view::npos || count > 6)
                return std::nullopt;
            // Only four dotted decimals here, unlike a bare host.
            std::uint32_t address = 0;
            std::size_t fields = 0;
            // The bound includes the end of the group so that a trailing dot produces an empty
            // field and is refused. After the last real field, `start` is one past the end and the
            // loop stops.
            for (std::size_t start = 0; start <= group.size();) {
                const std::size_t dot = std::min(group.find('.', start), group.size());
                std::string_view field = group.substr(start, dot - start);
                // Three characters at most keep `value` small, and a leading zero is refused, so
                // no field can be taken for octal.
                if (field.empty() || field.size() > 3 || (field.size() > 1 && field[0] == '0'))
                    return std::nullopt;
                unsigned value = 0;
                for (char c : field) {
                    if (!ascii_digit(c))
                        return std::nullopt;
                    value = value * 10 + static_cast<unsigned>(c - '0');
                }
                if (value > 255 || ++fields > 4)
                    return std::nullopt;
                address = (address << 8) | value;
                start = dot + 1;
            }
            if (fields != 4)
                return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>(address >> 16);
            groups[count++] = static_cast<std::uint16_t>(address & 0xFFFF);
            at = text.size();
            break;
        }
        if (group.empty() || group.size() > 4)
            return std::nullopt;
        unsigned value = 0;
        for (char c : group) {
            const char lower = ascii_lower(c);
            if (ascii_digit(c))
                value = value * 16 + static_cast<unsigned>(c - '0');
            else if (lower >= 'a' && lower <= 'f')
                value = value * 16 + static_cast<unsigned>(lower - 'a' + 10);
            else
                return std::nullopt;
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && at == text.size())
            return std::nullopt;  // a single trailing ":"
    }
    if (compress) {
        // Moves the groups after "::" to the end and zeroes the gap. For "::1", one group is
        // stored and `moved` is 1: groups[7] takes the 1 and indexes 0 to 6 become 0. Copying
        // starts from the last group so that none is overwritten before it is read.
        const std::size_t moved = count - *compress;
        for (std::size_t index = 0; index < moved; ++index)
            groups[7 - index] = groups[count - 1 - index];
        for (std::size_t index = *compress; index < 8 - moved; ++index)
            groups[index] = 0;
    } else if (count != 8) {
        return std::nullopt;
    }
    return groups;
}

bool ipv6_loopback(const std::array<std::uint16_t, 8>& groups) {
    for (std::size_t index = 0; index < 5; ++index)
        if (groups[index] != 0)
            return false;
    if (groups[5] == 0 && groups[6] == 0 && (groups[7] == 0 || groups[7] == 1))
        return true;  // :: and ::1
    return groups[5] == 0xFFFF && ipv4_loopback((std::uint32_t(groups[6]) << 16) | groups[7]);
}

}  // namespace

bool browser_host_loopback(std::string_view host) {
    // A bracketed host is judged as IPv6 alone; if it does not parse, it is not tried as a name or
    // as IPv4.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto groups = ipv6_parse(host.substr(1, host.size() - 2));
        return groups && ipv6_loopback(*groups);
    }
    // Removed before both tests below, so "localhost." and "127.0.0.1." are recognised. Left in
    // place, the dot would give ipv4_parse an empty last field.
    if (host.ends_with('.'))
        host.remove_suffix(1);
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    auto address = ipv4_parse(host);
    return address && ipv4_loopback(*address);
}

std::optional<std::uint16_t> browser_loopback_port(std::string_view address) {
    const std::size_t separator = address.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    const std::string scheme = ascii_lowered(address.substr(0, separator));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    const std::string_view rest = address.substr(separator + 3);
    const auto host = url_host(rest);
    if (!host || !browser_host_loopback(*host))
        return std::nullopt;
    std::string_view authority = rest.substr(0, rest.find_first_of("#/?"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view after;
    // The bracket is looked for first because an IPv6 literal holds colons of its own:
    // "[::1]:3000" leaves ":3000".
    if (const std::size_t bracket = authority.find(']'); bracket != std::string_view::npos)
        after = authority.substr(bracket + 1);
    else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos)
        after = authority.substr(colon);
    if (after.empty() || after == ":")
        return static_cast<std::uint16_t>(scheme == "https" ? 443 : 80);
    if (after[0] != ':')
        return std::nullopt;
    std::uint32_t port = 0;
    for (char c : after.substr(1)) {
        if (!ascii_digit(c))
            return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so a long run of digits cannot wrap round to a small port.
        // Leading zeros are accepted: "0080" is 80.
        if (port > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

// An address for which browser_loopback_port gives nothing is not refused here, whatever `ports`
// holds.
bool browser_port_refused(std::string_view address, const std::set<std::uint16_t>& ports) {
    const auto port = browser_loopback_port(address);
    return port && ports.count(*port) > 0;
}

}  // namespace corvanta::core
