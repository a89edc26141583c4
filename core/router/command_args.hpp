// Reading a page command's named arguments: required or optional, of a declared kind, with the
// rejection text the pages see when an argument is missing or of the wrong kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// Reads from `arguments` and names `command` in its rejections; both must outlive the reader. Arguments that are not an object have no
// keys. An optional argument that is absent or null is not given. Keys nobody reads are ignored.
class CommandArgs {
public:
    CommandArgs(const Json& arguments, std::string_view command);

    Result<std::string> required_string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<bool> required_bool(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;
    Result<std::int32_t> required_i32(std::string_view key) const;
    Result<std::int64_t> required_i64(std::string_view key) const;
    Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
    Result<std::uint64_t> required_u64(std::string_view key) const;
    Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    Result<std::uint32_t> required_u32(std::string_view key) const;
    Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
    Result<std::uint16_t> required_u16(std::string_view key) const;
    Result<std::optional<std::uint16_t>> optional_u16(std::string_view key) const;
    // Integers are taken too, as their nearest double.
    Result<double> required_f64(std::string_view key) const;
    Result<std::optional<double>> optional_f64(std::string_view key) const;
    Result<Json> required_object(std::string_view key) const;
    Result<std::optional<Json>> optional_object(std::string_view key) const;
    Result<Json> required_array(std::string_view key) const;
    Result<std::optional<Json>> optional_array(std::string_view key) const;
    // Any JSON value; a present null is passed on as null.
    Result<Json> required_any(std::string_view key) const;
    Result<std::optional<Json>> optional_any(std::string_view key) const;

    std::string_view command() const { return m_command; }

private:
    template <typename T, typename Convert>
    Result<T> required(std::string_view key, Convert convert) const;
    template <typename T, typename Convert>
    Result<std::optional<T>> optional(std::string_view key, Convert convert) const;

    const Json* find(std::string_view key) const;
    Error rejection(std::string_view key, std::string_view reason) const;

    const Json& m_arguments;
    std::string_view m_command;
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string args_rejection(std::string_view key, std::string_view command, std::string_view reason);

// "command {command} missing required key {key}"
std::string args_missing_reason(std::string_view command, std::string_view key);

// How a JSON reader names an unexpected value (integer `5`, string "x", null, map, sequence, …);
// a long string is cut to 64 characters and "…".
std::string json_unexpected(const Json& value);

}  // namespace corvanta::core
