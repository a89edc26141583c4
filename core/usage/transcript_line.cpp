// Transcript lines: a substring test on the raw bytes first, since most lines carry no usage,
// then one full parse that also validates the line's UTF-8.
#include "core/usage/transcript_line.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/base/find_bytes.hpp"
#include "core/base/floor_div.hpp"

namespace corvanta::core {

// simdjson may read up to SIMDJSON_PADDING bytes past the end of its input. parse() lets it work
// on the line in place when the caller vouches for the padding, so the promised amount must not be
// smaller.
static_assert(transcript_line_padding >= simdjson::SIMDJSON_PADDING);

namespace {

namespace dom = simdjson::dom;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed decimal field of exactly `width` bytes: digits, or a sign and digits.
std::optional<std::int64_t> fixed_field(std::string_view text, std::size_t at, std::size_t width) {
    if (at + width > text.size())
        return std::nullopt;
    std::string_view field = text.substr(at, width);
    std::size_t i = 0;
    bool negative = false;
    // The sign uses up one of the `width` bytes: in a two-byte field "+5" is 5, and a sign alone
    // is refused.
    if (field[0] == '+' || field[0] == '-') {
        negative = field[0] == '-';
        i = 1;
    }
    if (i == field.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < field.size(); ++i) {
        if (!is_digit(field[i]))
            return std::nullopt;
        value = value * 10 + (field[i] - '0');
    }
    return negative ? -value : value;
}

// A missing member arrives as an error inside `member`, so callers can pass a lookup straight in.
// The unchecked reads rely on the type just switched on; a number written as a string gives
// nothing.
std::optional<double> number_of(simdjson::simdjson_result<dom::element> member) {
    dom::element value;
    if (member.get(value) != simdjson::SUCCESS)
        return std::nullopt;
    switch (value.type()) {
    case dom::element_type::INT64: return static_cast<double>(value.get_int64().value_unsafe());
    case dom::element_type::UINT64: return static_cast<double>(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE: return value.get_double().value_unsafe();
    default: return std::nullopt;
    }
}

// The view points into the parser's memory and lasts only until its next parse, so record_of
// copies what it keeps.
std::string_view text_of(simdjson::simdjson_result<dom::element> member) {
    std::string_view text;
    if (member.get(text) != simdjson::SUCCESS)
        return {};
    return text;
}

// Follows the JSON number grammar: "-0.5e3" passes, while "1.", "-" and "01" fail. In "01" the
// zero ends the integer part, so the 1 is left over and the final length test fails.
bool json_number_token(std::string_view token) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t from = i;
        while (i < token.size() && is_digit(token[i]))
            ++i;
        return i > from;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == token.size();
}

// Whether the parser holds this integer token as a 64-bit integer, signed or unsigned.
bool integer_in_range(std::string_view token) {
    const char* end = token.data() + token.size();
    // The sign picks the type, since from_chars takes no minus for an unsigned value.
    // 18446744073709551615 still fits, and one more does not. The token must not be empty, which
    // json_number_token has made sure of.
    if (token.front() == '-') {
        std::int64_t value = 0;
        return std::from_chars(token.data(), end, value).ec == std::errc();
    }
    std::uint64_t value = 0;
    return std::from_chars(token.data(), end, value).ec == std::errc();
}

// The parser refuses numbers a double cannot hold (1e400) and integers past 64 bits, where the
// rules read the first as infinite (a count of 0) and the second as its nearest double. Such
// tokens are swapped for in-range numbers of the same meaning; anything else stays, so the
// second parse still refuses a line that is not JSON.
std::optional<std::string> numbers_brought_in_range(std::string_view line) {
    std::string out;
    bool changed = false;
    bool in_string = false;
    // Index of the first byte of `line` not yet written to `out`; unchanged stretches are copied
    // in one piece when a replacement comes up.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Digits inside strings must stay as they are. Skipping the byte after a backslash keeps
        // an escaped quote from ending the string.
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c != '-' && !is_digit(c))
            continue;
        // Takes in every character a number may contain, in any order, so "1-2" is one token that
        // fails the grammar and stays, rather than two valid numbers.
        std::size_t end = i;
        while (end < line.size() && (is_digit(line[end]) || line[end] == '-' || line[end] == '+' ||
                                     line[end] == '.' || line[end] == 'e' || line[end] == 'E'))
            ++end;
        std::string_view token = line.substr(i, end - i);
        std::optional<std::string> replacement;
        if (json_number_token(token)) {
            // strtod needs a terminated string, which a view into the line is not.
            std::string copy(token);
            double value = std::strtod(copy.c_str(), nullptr);
            // 1e400 becomes 0, as token_count would make of an infinity. 18446744073709551616
            // becomes 1.84467440737095516e+19: the exponent makes the parser read it as a double,
            // and the 18 significant digits are enough to give back the same one.
            if (!std::isfinite(value))
                replacement.emplace(1, '0');  // not = "0": g++ 12 warns falsely on that
            else if (token.find_first_of(".eE") == std::string_view::npos && !integer_in_range(token))
                replacement = fmt::format("{:.17e}", value);
        }
        if (replacement) {
            out.append(line.substr(copied, i - copied));
            out.append(*replacement);
            copied = end;
            changed = true;
        }
        // The loop adds one, so scanning resumes at `end`. The token holds at least the byte at i,
        // so this never steps back.
        i = end - 1;
    }
    if (!changed)
        return std::nullopt;
    out.append(line.substr(copied));
    return out;
}

// Picks the usage out of a parsed line in two stages. Up to the timestamp, anything missing or of
// the wrong type means there is no record; after it, a missing count becomes 0 and missing text
// becomes empty.
std::optional<UsageRecord> record_of(dom::element root) {
    dom::object line;
    if (root.get(line) != simdjson::SUCCESS)
        return std::nullopt;
    if (text_of(line["type"]) != "assistant")
        return std::nullopt;
    dom::object message;
    if (line["message"].get(message) != simdjson::SUCCESS)
        return std::nullopt;
    dom::object usage;
    if (message["usage"].get(usage) != simdjson::SUCCESS)
        return std::nullopt;
    std::string_view model;
    if (message["model"].get(model) != simdjson::SUCCESS || model.empty() || model.front() == '<')
        return std::nullopt;
    std::string_view timestamp;
    if (line["timestamp"].get(timestamp) != simdjson::SUCCESS)
        return std::nullopt;
    auto ms = usage_timestamp_parse(timestamp);
    if (!ms)
        return std::nullopt;

    UsageRecord record;
    dom::object creation;
    if (usage["cache_creation"].get(creation) == simdjson::SUCCESS) {
        record.cache_write_5m = token_count(number_of(creation["ephemeral_5m_input_tokens"]));
        record.cache_write_1h = token_count(number_of(creation["ephemeral_1h_input_tokens"]));
    }
    // Without a split by lifetime the single total is booked as five-minute writes: 0 and 0 with a
    // total of 300 gives 300. When either split count is above 0 the total is ignored, so the
    // tokens are not counted twice.
    if (record.cache_write_5m == 0 && record.cache_write_1h == 0)
        record.cache_write_5m = token_count(number_of(usage["cache_creation_input_tokens"]));

    // Message id and request id joined as "id|request"; a missing one leaves its side empty, but
    // the bar is always there.
    record.key.append(text_of(message["id"]));
    record.key.push_back('|');
    record.key.append(text_of(line["requestId"]));
    record.cwd = std::string(text_of(line["cwd"]));
    record.hour = usage_hour_of(*ms);
    std::optional<std::string_view> speed;
    std::string_view speed_text;
    if (usage["speed"].get(speed_text) == simdjson::SUCCESS)
        speed = speed_text;
    record.model = model_key_fast(model, speed);
    record.input = token_count(number_of(usage["input_tokens"]));
    record.output = token_count(number_of(usage["output_tokens"]));
    record.cache_read = token_count(number_of(usage["cache_read_input_tokens"]));
    return record;
}

}  // namespace

// Keeps the simdjson parser, and with it its buffers, from one line to the next.
struct TranscriptLineParser::Impl {
    dom::parser parser;
};

TranscriptLineParser::TranscriptLineParser() : m_impl(std::make_unique<Impl>()) {}
// Defined here because a unique_ptr can only destroy Impl where the type is complete.
TranscriptLineParser::~TranscriptLineParser() = default;

std::optional<UsageRecord> TranscriptLineParser::parse(std::string_view line, LinePadding padding) {
    if (!transcript_line_may_have_usage(line))
        return std::nullopt;
    dom::element root;
    // The third argument lets simdjson copy the line into a padded buffer, which it needs when the
    // caller promises no padding.
    auto error = m_impl->parser.parse(line.data(), line.size(), padding == LinePadding::None).get(root);
    // Only a number error earns a second try. If no token was replaced, the same text would fail
    // again, so the line is given up.
    if (error == simdjson::NUMBER_ERROR) {
        auto in_range = numbers_brought_in_range(line);
        if (!in_range)
            return std::nullopt;
        error = m_impl->parser.parse(*in_range).get(root);
        if (error != simdjson::SUCCESS)
            return std::nullopt;
        return record_of(root);
    }
    if (error != simdjson::SUCCESS)
        return std::nullopt;
    return record_of(root);
}

std::optional<UsageRecord> transcript_line_parse(std::string_view line) {
    // One parser per thread, because a simdjson parser cannot be shared by parses running at once.
    thread_local TranscriptLineParser parser;
    return parser.parse(line);
}

// Removes trailing Unicode white space and leaves the front alone. Each pass matches one whole
// UTF-8 character from the end, so a line ending in U+3000 and a line feed loses one byte, then
// three.
std::string_view transcript_line_trim(std::string_view line) {
    // byte(1) is the last byte. `from_end` must not exceed the line's length, hence the size tests
    // before byte(2) and byte(3).
    auto byte = [&line](std::size_t from_end) { return static_cast<unsigned char>(line[line.size() - from_end]); };
    while (!line.empty()) {
        unsigned char last = byte(1);
        if (last == ' ' || (last >= 0x09 && last <= 0x0d)) {
            line.remove_suffix(1);
            continue;
        }
        // U+0085 and U+00A0
        if (line.size() >= 2 && byte(2) == 0xc2 && (last == 0x85 || last == 0xa0)) {
            line.remove_suffix(2);
            continue;
        }
        if (line.size() >= 3) {
            unsigned char lead = byte(3);
            unsigned char middle = byte(2);
            // U+1680; U+2000..200A, 2028, 2029, 202F; U+205F; U+3000
            bool space = (lead == 0xe1 && middle == 0x9a && last == 0x80) ||
                         (lead == 0xe2 && middle == 0x80 &&
                          ((last >= 0x80 && last <= 0x8a) || last == 0xa8 || last == 0xa9 || last == 0xaf)) ||
                         (lead == 0xe2 && middle == 0x81 && last == 0x9f) ||
                         (lead == 0xe3 && middle == 0x80 && last == 0x80);
            if (space) {
                line.remove_suffix(3);
                continue;
            }
        }
        break;
    }
    return line;
}

// A hit only means the line is worth parsing, since the key may also occur inside quoted text;
// record_of decides.
bool transcript_line_may_have_usage(std::string_view line) {
    return find_bytes(line, transcript_usage_key) != std::string_view::npos;
}

// Reads fields at fixed positions, as in "2025-01-02T03:04:05", and gives milliseconds since 1970
// in UTC. The separators are not checked, so a space in place of the T works too.
std::optional<std::int64_t> usage_timestamp_parse(std::string_view text) {
    if (text.size() < 19)
        return std::nullopt;
    auto year = fixed_field(text, 0, 4);
    auto month = fixed_field(text, 5, 2);
    auto day = fixed_field(text, 8, 2);
    auto hour = fixed_field(text, 11, 2);
    auto minute = fixed_field(text, 14, 2);
    auto second = fixed_field(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // A second of 60 is let through for leap seconds.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour >= 24 || *minute >= 60 || *second >= 61)
        return std::nullopt;

    std::int64_t ms = 0;
    if (text.size() > 19 && text[19] == '.')
        ms = timestamp_fraction_ms(text.substr(20));

    std::int64_t zone_minutes = 0;
    // The search starts after the seconds so that the hyphens of the date are not taken for a zone
    // sign. With "Z" or no zone at all, the time counts as UTC.
    std::string_view rest = text.substr(19);
    std::size_t sign_at = rest.find_first_of("Z+-");
    if (sign_at != std::string_view::npos && rest[sign_at] != 'Z') {
        std::size_t following = rest.size() - sign_at - 1;
        if (following < 2)
            return std::nullopt;
        auto zone_hours = fixed_field(rest, sign_at + 1, 2);
        if (!zone_hours)
            return std::nullopt;
        // Five characters after the sign make "hh:mm", and + 4 steps over the sign, the hours and
        // the colon.
        std::int64_t minutes = following >= 5 ? fixed_field(rest, sign_at + 4, 2).value_or(0) : 0;
        zone_minutes = *zone_hours * 60 + minutes;
        // Local time east of UTC is ahead, so its offset is subtracted:
        // "1970-01-01T02:00:00.5+02:00" is 7200000 + 500 - 7200000 = 500.
        if (rest[sign_at] == '+')
            zone_minutes = -zone_minutes;
    }
    std::int64_t seconds = days_from_civil(*year, *month, *day) * 86'400 + *hour * 3'600 + *minute * 60 + *second;
    return seconds * 1'000 + ms + zone_minutes * 60'000;
}

// Keeps three digits without rounding and fills up short fractions: "5Z" is 500, "123456Z" is 123,
// and no digits give 0.
std::int64_t timestamp_fraction_ms(std::string_view text) {
    std::int64_t value = 0;
    std::size_t taken = 0;
    while (taken < 3 && taken < text.size() && is_digit(text[taken])) {
        value = value * 10 + (text[taken] - '0');
        ++taken;
    }
    for (; taken < 3; ++taken)
        value *= 10;
    return value;
}

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last, and grouped in 400-year eras of 146097 days. For 1970-01-01, y is 1969, era 4,
// yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    // The month term gives the days before a month counted from March: 0 for March, (153 + 2) / 5
    // = 31 for April, 61 for May.
    const std::int64_t doy = floor_div(153 * (month <= 2 ? month + 9 : month - 3) + 2, 5) + day - 1;
    const std::int64_t doe = yoe * 365 + floor_div(yoe, 4) - floor_div(yoe, 100) + doy;
    return era * 146'097 + doe - 719'468;
}

std::string model_key_fast(std::string_view model, std::optional<std::string_view> speed) {
    std::string key(model);
    // Only exactly "fast" marks the key; another speed shares the plain model's key.
    // model_key_split takes the same suffix off again.
    if (speed && *speed == "fast")
        key += "!fast";
    return key;
}

// Missing, negative, infinite and NaN counts all become 0, so one bad number cannot spoil a sum.
double token_count(std::optional<double> number) {
    if (!number || !std::isfinite(*number) || !(*number > 0))
        return 0;
    return *number;
}

// Rounds down rather than towards zero, so -1 ms falls in hour -1 and not in hour 0 with the times
// just after 1970 began.
std::int64_t usage_hour_of(std::int64_t ms) { return floor_div(ms, 3'600'000); }

}  // namespace corvanta::core
