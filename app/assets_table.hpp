// The page files packed into the executable at build time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::app {

struct AssetEntry {
    std::string_view path;   // "/index.html"
    std::size_t size;        // bytes once decompressed
    std::string_view brotli;  // the stored, compressed bytes
};

const std::vector<AssetEntry>& asset_table();
// "'sha256-…'" of every script, in path order.
const std::vector<std::string>& asset_script_hashes();

}  // namespace corvanta::app
