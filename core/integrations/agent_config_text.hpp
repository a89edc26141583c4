// The text of an agent's JSON configuration file and the document it holds: what may be rewritten
// and the form it is written back in.
#pragma once

#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// The document in `bytes` (a missing file reads as ""), members in file order; `shown` is the
// path as the messages name it. Only an object is a document; empty or Unicode-white text is an
// empty one.
Result<Json> agent_config_parse(std::string_view bytes, const std::string& shown);

// Two-space pretty form with one closing line feed.
Result<std::string> agent_config_text(const Json& document);

}  // namespace corvanta::core
