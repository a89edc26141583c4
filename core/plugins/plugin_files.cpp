/*
 * Checks the names of a plugin's files, turns a set of files into a LoadedPlugin and computes its
 * digest. plugin_json_parse takes over the file map and moves it, with the parsed manifest, into
 * the result that plugin_digest later reads. Path and size limits are not applied in that step, so
 * a reader has to apply them while it fills the map.
 */
#include "core/plugins/plugin_files.hpp"

#include <sodium.h>

#include <array>

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

bool part_ok(std::string_view part) {
    if (part.empty() || part == "." || part == "..")
        return false;
    // Windows reserves these characters in file names.
    if (part.find_first_of("<>*?|\"") != std::string_view::npos)
        return false;
    // Windows drops a trailing space or dot, so "a." and "a" would end up as one file. back()
    // relies on the empty test above.
    return part.back() != ' ' && part.back() != '.';
}

void hash_text(crypto_hash_sha256_state& state, std::string_view bytes) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

bool plugin_path_ok(std::string_view path) {
    if (path.empty() || path.size() > k_plugin_path_limit)
        return false;
    if (path.front() == '/' || path.front() == '\\')
        return false;
    if (path.find(':') != std::string_view::npos)
        return false;
    for (;;) {
        // Without a further slash, substr takes the whole rest as the last part. A trailing "/"
        // leaves an empty last part, which part_ok refuses.
        const std::size_t slash = path.find('/');
        if (!part_ok(path.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

bool plugin_folder_skipped(std::string_view name) {
    return name == ".git" || name == ".vscode" || name == "node_modules";
}

std::string plugin_link_refusal(std::string_view name) {
    return fmt::format("{} is a shortcut, and a plugin cannot contain one", name);
}

std::string plugin_file_too_large(std::string_view name) {
    return fmt::format("{} is larger than a plugin file should be", name);
}

std::string plugin_path_refusal(std::string_view path) {
    return fmt::format("{} is not a name a plugin file can have", path);
}

Result<LoadedPlugin> plugin_json_parse(PluginFiles files) {
    const auto found = files.find("plugin.json");
    if (found == files.end())
        return fail("there is no plugin.json in that");
    if (!utf8_valid(found->second))
        return fail("plugin.json is not text");
    // The manifest is checked against its own id: on this road no folder name is compared.
    PluginManifest manifest = CORVANTA_TRY(plugin_manifest_parse(found->second, std::nullopt));
    // A reference into `manifest`, so it must be used before the manifest is moved below. at()
    // throws for an absent member; this relies on the manifest check having required "main" and
    // "id".
    const auto& main = manifest.at("main").get_ref<const std::string&>();
    if (!files.contains(main))
        return fail(fmt::format("plugin.json names {}, and there is no such file here", main));
    std::string id = manifest.at("id").get<std::string>();
    return LoadedPlugin{std::move(id), std::move(manifest), std::move(files)};
}

std::string plugin_digest(const LoadedPlugin& plugin) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Invalid UTF-8 is replaced here, where the default handler would throw.
    hash_text(state, plugin.manifest.dump(-1, ' ', false, Json::error_handler_t::replace));
    for (const auto& [path, bytes] : plugin.files) {
        if (path == "plugin.json")
            continue;
        hash_text(state, path);
        // The explicit length is needed: built from the literal alone, the view would stop at the
        // NUL and be empty.
        hash_text(state, std::string_view("\0", 1));
        std::array<char, 8> length{};
        std::uint64_t size = bytes.size();
        // Fills from the last byte backwards: a size of 300 (0x012C) gives six zero bytes, then 01
        // and 2C. The fixed width marks where the contents end, so bytes moved from one file to
        // the next change the digest.
        for (int i = 7; i >= 0; --i) {
            length[static_cast<std::size_t>(i)] = static_cast<char>(size & 0xFF);
            size >>= 8;
        }
        hash_text(state, std::string_view(length.data(), length.size()));
        hash_text(state, bytes);
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const unsigned char byte : digest)
        hex += fmt::format("{:02x}", byte);
    return hex;
}

std::uint64_t plugin_files_bytes(const PluginFiles& files) {
    std::uint64_t total = 0;
    for (const auto& [path, bytes] : files)
        total += bytes.size();
    return total;
}

}  // namespace corvanta::core
