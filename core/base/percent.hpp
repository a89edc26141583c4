// Percent-encoded text in addresses: one reader of the escapes for every address we take apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

enum class PercentForm {
    Path,  // "+" is itself
    Form,  // "+" is a space, as in a query or a form body
};

// Every "%XY" decoded; nothing when an escape is cut short or is not hexadecimal.
std::optional<std::string> percent_decode_strict(std::string_view text, PercentForm form = PercentForm::Path);

// Every well-formed "%XY" decoded; anything else kept as it stands.
std::string percent_decode_lenient(std::string_view text);

}  // namespace corvanta::core
