// The program's version, shown to agents and written into reports: the build's project version.
#pragma once

#ifndef CORVANTA_PRODUCT_VERSION
#error "CORVANTA_PRODUCT_VERSION comes from the build"
#endif

namespace corvanta::core {

inline constexpr const char* product_version = CORVANTA_PRODUCT_VERSION;

}  // namespace corvanta::core
