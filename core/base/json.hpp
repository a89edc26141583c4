// JSON at every boundary keeps its key order: files, replies and events are compared as text.
#pragma once

#include <nlohmann/json.hpp>

namespace corvanta::core {
using Json = nlohmann::ordered_json;
}
