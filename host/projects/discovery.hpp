// Project discovery: the projects up to two folder levels below a workspace root, with their kinds.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "core/base/json.hpp"

namespace corvanta::host {

// The serve ports of the Rojo projects found so far; it only grows.
struct RojoPortSet {
    mutable std::mutex lock;
    std::set<std::uint16_t> ports;
};

// The `DiscoverResult` for `root` (text exactly as chosen). Never fails: an empty root or one that
// is not an existing folder answers `ok` false.
core::Json projects_discover(const std::string& root, const std::set<std::string>& created, RojoPortSet& ports);

}  // namespace corvanta::host
