// Answers page requests from the packed asset table.
#include "app/assets.hpp"

#include <brotli/decode.h>

#include "app/assets_table.hpp"
#include "core/router/page_policy.hpp"

namespace corvanta::app {

const AssetEntry* asset_lookup(std::string_view path) {
    // An exact, case-sensitive comparison, entry by entry; the pointer returned leads into the
    // table itself, so the caller must not free it.
    for (const auto& entry : asset_table())
        if (entry.path == path)
            return &entry;
    return nullptr;
}

std::optional<std::string> asset_decompress(const AssetEntry& entry) {
    std::string out(entry.size, '\0');
    std::size_t size = out.size();
    auto result = BrotliDecoderDecompress(entry.brotli.size(), reinterpret_cast<const uint8_t*>(entry.brotli.data()),
                                          &size, reinterpret_cast<uint8_t*>(out.data()));
    // The decoder gets room for exactly the recorded size: a longer result fails inside it, and a
    // shorter one is caught by comparing the sizes.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size)
        return std::nullopt;
    return out;
}

platform::SchemeResponse asset_serve(const std::string& uri_path, const std::string& page_policy) {
    std::string path = core::asset_request_path(uri_path);
    const AssetEntry* entry = nullptr;
    // The first candidate found in the table wins, so the order of the candidates decides which
    // file is served.
    for (const auto& candidate : core::asset_path_candidates(path)) {
        if ((entry = asset_lookup(candidate)))
            break;
    }
    if (!entry)
        return {404, "text/plain", "not found", {}};
    auto body = asset_decompress(*entry);
    if (!body)
        return {500, "text/plain", "a page file could not be unpacked", {}};
    platform::SchemeResponse response{200, core::mime_type_for(entry->path), std::move(*body), {}};
    // Decided by the entry found, not by the address asked for, so an address without .html that
    // leads to a page still carries the policy.
    if (entry->path.ends_with(".html"))
        response.headers.emplace_back("Content-Security-Policy", page_policy);
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

}  // namespace corvanta::app
