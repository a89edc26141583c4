// The program's version, shown to agents and written into reports.
#pragma once

namespace corvanta::core {

inline constexpr const char* product_version = "0.7.4";

}  // namespace corvanta::core
