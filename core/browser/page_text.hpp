// Reading the visible text of a browser tile's page: the script the engine runs and what its
// result means for the caller.
#pragma once

#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::size_t k_page_text_limit = 20000;

// The page's rendered text, at most 20,000 UTF-16 units of it, and its whole length, inside a
// wrapper that answers an evaluation record: {result: {type, value}} or, when the reading threw,
// {exceptionDetails: {text, exception: {description?}}}.
std::string page_text_script();

// The answer {text, length} for an evaluation's result as JSON text, or the message a failed read
// gives: "that page answered with nothing" for text that is not JSON, "that page could not be
// read: …" for a record that carries exceptionDetails.
Result<Json> page_text_answer(std::string_view result_json);

// The message for an evaluation the engine itself reported as thrown.
std::string page_text_thrown(std::string_view description);

}  // namespace corvanta::core
