// The rules a new project folder's name must obey, checked while the user types and again on create.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace corvanta::core {

inline constexpr std::size_t project_name_max_chars = 64;

struct NameProblem {
    std::string error;
    std::string code;  // "ENONAME" for an empty name, "EBADNAME" for every other rule
};

// The cleaned name (the folder project creation would make), or the first rule it breaks.
std::variant<std::string, NameProblem> project_name_validate(std::string_view name);

// con, prn, aux, nul, com1–com9, lpt1–lpt9, with A–Z folded; on the whole stem.
bool project_name_reserved(std::string_view stem);

}  // namespace corvanta::core
