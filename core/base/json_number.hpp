// Whole numbers read from outside JSON: only an integer that fits in 64 signed bits counts;
// fractions, texts and larger numbers are none.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

inline std::optional<std::int64_t> json_int64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// The member `key` of an object; none when it is absent.
inline std::optional<std::int64_t> json_int64_at(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : json_int64(*found);
}

}  // namespace corvanta::core
