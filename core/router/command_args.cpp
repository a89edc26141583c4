// Argument reading with serde-like mismatch reasons, so every handler rejects in the same words.
#include "core/router/command_args.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Long enough to recognise a value, short enough that a huge argument never makes a huge message.
constexpr std::size_t shown_characters = 64;

void append_escaped(std::string& out, char32_t code) {
    switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case 0: out += "\\0"; return;
    default: break;
    }
    // Covers the control characters without a short form, including 0x7F to 0x9F; the rest is
    // written back as UTF-8.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
    else
        utf8_append(out, code);
}

// The limit counts characters of the input before escaping, so the result can be longer than 64
// characters, but a multi-byte character is never split by the cut.
std::string quoted_short(std::string_view text) {
    std::string out = "\"";
    std::size_t characters = 0;
    std::size_t at = 0;
    for (; at < text.size() && characters < shown_characters; ++characters) {
        const Utf8Step step = utf8_step(text, at);
        append_escaped(out, step.code);
        at += step.length;
    }
    // Text is left over only when the limit stopped the loop, so a string of exactly 64 characters
    // gets no "…".
    if (at < text.size())
        out += "…";
    out += '"';
    return out;
}

// The JSON writer puts out null for NaN and the infinities, so these are named before dump is
// used.
std::string float_text(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    return Json(value).dump();
}

// For a value of the wrong kind; invalid_value is for an integer that is of the right kind but out
// of range.
std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", json_unexpected(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", json_unexpected(value), expected);
}

// Conversions: the value, or the reason as the error.

Result<std::string> to_string(const Json& value) {
    if (!value.is_string())
        return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> to_bool(const Json& value) {
    if (!value.is_boolean())
        return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// Accepts both integer forms a JSON value can have, unsigned and signed, and checks the range
// before narrowing. For i32, 3000000000 gives "invalid value: integer `3000000000`, expected i32".
template <typename Integer>
Result<Integer> to_integer(const Json& value, std::string_view expected) {
    using Limits = std::numeric_limits<Integer>;
    // Must come before the signed test: is_number_integer is true for unsigned values too, and
    // reading one above the int64 maximum as signed would change it.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(Limits::max()))
            return fail(invalid_value(value, expected));
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if constexpr (Limits::is_signed) {
            if (number < static_cast<std::int64_t>(Limits::min()) ||
                number > static_cast<std::int64_t>(Limits::max()))
                return fail(invalid_value(value, expected));
        } else {
            // The sign is tested before the cast, because -1 cast to uint64 is the largest u64 and
            // would pass as one.
            if (number < 0 || static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(Limits::max()))
                return fail(invalid_value(value, expected));
        }
        return static_cast<Integer>(number);
    }
    // Floating point numbers end here even when whole: 5.0 is an invalid type, not 5.
    return fail(invalid_type(value, expected));
}

Result<std::int32_t> to_i32(const Json& value) { return to_integer<std::int32_t>(value, "i32"); }
Result<std::int64_t> to_i64(const Json& value) { return to_integer<std::int64_t>(value, "i64"); }
Result<std::uint64_t> to_u64(const Json& value) { return to_integer<std::uint64_t>(value, "u64"); }
Result<std::uint32_t> to_u32(const Json& value) { return to_integer<std::uint32_t>(value, "u32"); }
Result<std::uint16_t> to_u16(const Json& value) { return to_integer<std::uint16_t>(value, "u16"); }

Result<double> to_f64(const Json& value) {
    if (!value.is_number())
        return fail(invalid_type(value, "f64"));
    return value.get<double>();
}

// Checks the outer kind only; members are passed on unchecked, as are the elements in to_array.
Result<Json> to_object(const Json& value) {
    if (!value.is_object())
        return fail(invalid_type(value, "a map"));
    return value;
}

Result<Json> to_array(const Json& value) {
    if (!value.is_array())
        return fail(invalid_type(value, "a sequence"));
    return value;
}

// Never fails, which lets the "any" readers share the lookup of the others; only a missing key can
// reject there.
Result<Json> to_any(const Json& value) { return value; }

}  // namespace

std::string args_rejection(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string args_missing_reason(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

std::string json_unexpected(const Json& value) {
    // A discarded value, the mark of a failed parse, is named null like a real one.
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", float_text(value.get<double>()));
    // Takes a reference, so a huge string is not copied just to show its start.
    case Json::value_t::string: return "string " + quoted_short(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    }
    return "null";
}

CommandArgs::CommandArgs(const Json& arguments, std::string_view command)
    : m_arguments(arguments), m_command(command) {}

// Null means the key is absent; a key present with a JSON null gives a pointer to that null, a
// difference that required and optional build on. The pointer leads into m_arguments.
const Json* CommandArgs::find(std::string_view key) const {
    if (!m_arguments.is_object())
        return nullptr;
    for (const auto& [name, value] : m_arguments.items())
        if (name == key)
            return &value;
    return nullptr;
}

Error CommandArgs::rejection(std::string_view key, std::string_view reason) const {
    return fail(args_rejection(key, m_command, reason));
}

// A missing key and a failed conversion both go through rejection, so each message names key and
// command. For command "open", a port of 70000 read as u16 gives "invalid args `port` for command
// `open`: invalid value: integer `70000`, expected u16". A present null is handed to the
// converter, and only to_any accepts it.
template <typename T, typename Convert>
Result<T> CommandArgs::required(std::string_view key, Convert convert) const {
    const Json* value = find(key);
    if (!value)
        return rejection(key, args_missing_reason(m_command, key));
    Result<T> converted = convert(*value);
    if (!converted)
        return rejection(key, converted.error());
    return converted;
}

// Null is caught before the conversion, so it counts as not given for every kind. A present value
// of the wrong kind is still rejected, not treated as absent.
template <typename T, typename Convert>
Result<std::optional<T>> CommandArgs::optional(std::string_view key, Convert convert) const {
    const Json* value = find(key);
    if (!value || value->is_null())
        return std::optional<T>();
    Result<T> converted = convert(*value);
    if (!converted)
        return rejection(key, converted.error());
    return std::optional<T>(std::move(converted).value());
}

// The readers from here on only pair a type with its converter. required and optional are defined
// in this source file, not the header, so a new kind needs its converter and readers here.
Result<std::string> CommandArgs::required_string(std::string_view key) const {
    return required<std::string>(key, to_string);
}
Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
    return optional<std::string>(key, to_string);
}

Result<bool> CommandArgs::required_bool(std::string_view key) const { return required<bool>(key, to_bool); }
Result<std::optional<bool>> CommandArgs::optional_bool(std::string_view key) const {
    return optional<bool>(key, to_bool);
}

Result<std::int32_t> CommandArgs::required_i32(std::string_view key) const {
    return required<std::int32_t>(key, to_i32);
}
Result<std::int64_t> CommandArgs::required_i64(std::string_view key) const {
    return required<std::int64_t>(key, to_i64);
}
Result<std::optional<std::int64_t>> CommandArgs::optional_i64(std::string_view key) const {
    return optional<std::int64_t>(key, to_i64);
}

Result<std::uint64_t> CommandArgs::required_u64(std::string_view key) const {
    return required<std::uint64_t>(key, to_u64);
}
Result<std::optional<std::uint64_t>> CommandArgs::optional_u64(std::string_view key) const {
    return optional<std::uint64_t>(key, to_u64);
}

Result<std::uint32_t> CommandArgs::required_u32(std::string_view key) const {
    return required<std::uint32_t>(key, to_u32);
}
Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
    return optional<std::uint32_t>(key, to_u32);
}

// Takes 0 to 65535; 65536 and -1 are rejected as invalid values.
Result<std::uint16_t> CommandArgs::required_u16(std::string_view key) const {
    return required<std::uint16_t>(key, to_u16);
}
Result<std::optional<std::uint16_t>> CommandArgs::optional_u16(std::string_view key) const {
    return optional<std::uint16_t>(key, to_u16);
}

Result<double> CommandArgs::required_f64(std::string_view key) const { return required<double>(key, to_f64); }
Result<std::optional<double>> CommandArgs::optional_f64(std::string_view key) const {
    return optional<double>(key, to_f64);
}

Result<Json> CommandArgs::required_object(std::string_view key) const { return required<Json>(key, to_object); }
Result<std::optional<Json>> CommandArgs::optional_object(std::string_view key) const {
    return optional<Json>(key, to_object);
}

// An empty array counts as given; callers that need elements must check for them.
Result<Json> CommandArgs::required_array(std::string_view key) const { return required<Json>(key, to_array); }
Result<std::optional<Json>> CommandArgs::optional_array(std::string_view key) const {
    return optional<Json>(key, to_array);
}

Result<Json> CommandArgs::required_any(std::string_view key) const { return required<Json>(key, to_any); }
// An absent key and a null look the same here; required_any is the reader that tells them apart.
Result<std::optional<Json>> CommandArgs::optional_any(std::string_view key) const {
    return optional<Json>(key, to_any);
}

}  // namespace corvanta::core
