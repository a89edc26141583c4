// A plugin's files are checked by name first, then on disk without following a link at the name,
// then by where they really are; the serving opens the file again at every request and refuses it
// when it is no longer that very file.
#include "host/plugins/assets.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/base/token.hpp"
#include "core/base/utf8.hpp"
#include "core/plugins/asset_names.hpp"
#include "platform/base/random.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/served_file.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

// Written as lower-case hex, two digits a byte, this makes a handle of 24 characters.
constexpr std::size_t k_handle_bytes = 12;

// Hands back a copy, so that the lock is free again before the caller starts on the disk.
std::optional<fs::path> folder_of(const AssetRegistry& registry, std::string_view plugin_id) {
    std::lock_guard lock(registry.folders_lock);
    const auto found = registry.folders.find(plugin_id);
    if (found == registry.folders.end())
        return std::nullopt;
    return found->second;
}

core::Json handle_answer(const std::string& handle, const std::string& mime) {
    return core::Json{{"handle", handle}, {"mime", mime}};
}

// Finding a duplicate, counting and inserting happen under one hold of the lock, so two calls at
// the same moment cannot both take a plugin's last place or add the same label twice. The count
// covers this plugin alone; handles of other plugins do not use up its share.
core::Result<core::Json> handle_add(AssetRegistry& registry, std::string_view plugin_id, std::string mime,
                                    std::string label, AssetSource source) {
    std::lock_guard lock(registry.handles_lock);
    std::size_t held = 0;
    for (const auto& [handle, entry] : registry.handles) {
        if (entry.plugin_id != plugin_id)
            continue;
        // Found before the limit is tested, so a plugin that holds its full number can still open
        // again what it already has. The answer carries the type recorded first, and the new
        // source is dropped.
        if (entry.label == label)
            return handle_answer(handle, entry.mime);
        ++held;
    }
    if (held >= core::asset_handles_per_plugin)
        return core::fail(core::asset_handles_full());
    std::array<std::uint8_t, k_handle_bytes> random{};
    platform::random_fill(random);
    std::string handle = core::hex_lower(random);
    // Built before the insert, which moves both the handle and the type away.
    core::Json answer = handle_answer(handle, mime);
    registry.handles.insert_or_assign(
        std::move(handle), AssetEntry{std::string(plugin_id), std::move(mime), std::move(label), std::move(source)});
    return answer;
}

// The type is a view and owns no text, so what asset_media_type returns has to outlive the
// listing.
struct Listed {
    std::string name;
    std::string_view mime;
    std::uint64_t bytes = 0;
};

// Links are passed over whatever they lead to; the entry count is looked at only on entering a
// folder, so every file of a folder being read is listed.
void assets_walk(const fs::path& folder, const std::string& prefix, std::size_t level, std::vector<Listed>& found) {
    // The caller starts at level 1, so the plugin's own folder counts towards the depth; a depth
    // of 2 would read that folder and the folders directly in it.
    if (level > core::asset_list_depth || found.size() >= core::asset_list_entries)
        return;
    auto entries = platform::folder_list(folder);
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        if (entry.kind == platform::EntryKind::Folder) {
            // The prefix grows by one folder at a time: "img/" and then "a.png" give "img/a.png".
            // It keeps the raw bytes of the names; only the finished name is turned into UTF-8.
            assets_walk(folder / entry.name, prefix + entry.name + "/", level + 1, found);
            continue;
        }
        if (entry.kind != platform::EntryKind::File)
            continue;
        // A file whose extension has no media type is left out of the list without an error.
        if (const auto mime = core::asset_media_type(core::asset_extension(entry.name)))
            found.push_back({core::utf8_lossy(prefix + entry.name), *mime, entry.size});
    }
}

// Component by component: "/a/bc" does not lie inside "/a/b".
bool path_inside(const fs::path& path, const fs::path& folder) {
    // The path is inside when the folder runs out first and the path still has something left.
    // "/a/b/c" against "/a/b" stops at "c" and passes; "/a/bc" already differs at "bc"; "/a/b"
    // itself leaves nothing over and is refused.
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end() && path_at != path.end();
}

// Turns a source into a head and, when there is something to send, a body. The head is worked out
// first from the size, the range and the limit, and its length decides whether bytes or a file go
// along, so the last two members of an answer are never both set.
MediaFileAnswer answer_of(const AssetServed& served, std::optional<core::AssetRange> range, std::uint64_t limit) {
    if (const auto* bytes = std::get_if<AssetBytes>(&served.source)) {
        core::MediaHead head = core::asset_answer_head(served.mime, (*bytes)->size(), range, limit);
        // Copies the pointer, not the bytes: the answer shares them with the registry and keeps
        // them alive by itself.
        AssetBytes body = head.length > 0 ? *bytes : nullptr;
        return {std::move(head), nullptr, std::move(body)};
    }
    // Opened anew for this request, and whatever the reason for a failure, the page gets a plain
    // 404. The size below comes from the file opened here, not from the size seen when the handle
    // was made.
    auto opened = platform::ServedFile::open(std::get<fs::path>(served.source).string());
    if (!opened)
        return {core::asset_answer_plain(404), nullptr, nullptr};
    auto file = std::make_shared<const platform::ServedFile>(std::move(*opened));
    core::MediaHead head = core::asset_answer_head(served.mime, file->size(), range, limit);
    // With nothing to send, the file is let go here and does not travel with the answer.
    if (head.length == 0)
        file.reset();
    return {std::move(head), std::move(file), nullptr};
}

std::string payload_text(const core::Json& payload, const char* key) {
    if (!payload.is_object())
        return {};
    const auto found = payload.find(key);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Changes the path alone. Handles made from the earlier folder stay valid until they are released,
// which is why the release has to come first when a plugin is loaded again.
void asset_folder_record(AssetRegistry& registry, std::string plugin_id, fs::path folder) {
    std::lock_guard lock(registry.folders_lock);
    registry.folders.insert_or_assign(std::move(plugin_id), std::move(folder));
}

void asset_handles_release(AssetRegistry& registry, std::string_view plugin_id) {
    std::lock_guard lock(registry.handles_lock);
    // An answer already being sent is not cut off: it holds its own share of the bytes or its own
    // open file.
    std::erase_if(registry.handles, [plugin_id](const auto& item) { return item.second.plugin_id == plugin_id; });
}

std::optional<AssetServed> asset_handle_lookup(const AssetRegistry& registry, std::string_view handle) {
    std::lock_guard lock(registry.handles_lock);
    const auto found = registry.handles.find(handle);
    if (found == registry.handles.end())
        return std::nullopt;
    return AssetServed{found->second.mime, found->second.source};
}

// A plugin without a recorded folder gets an error, whereas a recorded folder that cannot be read
// gives an empty list.
core::Result<core::Json> assets_list(const AssetRegistry& registry, std::string_view plugin_id) {
    const auto folder = folder_of(registry, plugin_id);
    if (!folder)
        return core::fail(std::string(core::k_asset_no_folder));
    std::vector<Listed> found;
    assets_walk(*folder, "", 1, found);
    // Different raw names can turn into the same UTF-8 text; the stable sort leaves such names in
    // the order the walk found them.
    std::stable_sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    core::Json list = core::Json::array();
    for (const auto& one : found)
        list.push_back(core::Json{{"name", one.name}, {"mime", one.mime}, {"bytes", one.bytes}});
    return list;
}

// The checks build on each other: the name alone, then the last component on disk, then the real
// place of the whole path. The last is needed because symlink_status does not follow the final
// name but does follow links among the folders before it. If "img" in the plugin's folder is a
// link to "/other", then "img/a.png" looks like a regular file and only its canonical path,
// "/other/a.png", shows that it lies outside.
core::Result<core::Json> assets_open(AssetRegistry& registry, std::string_view plugin_id, std::string_view name) {
    const auto folder = folder_of(registry, plugin_id);
    if (!folder)
        return core::fail(std::string(core::k_asset_no_folder));
    const core::AssetName checked = CORVANTA_TRY(core::asset_name_check(name));

    fs::path joined = *folder;
    for (const auto& component : checked.components)
        joined /= component;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(joined, error);
    // The link itself is examined, so one that leads nowhere still exists here and is refused as a
    // link, not reported as missing.
    if (error || !fs::exists(status))
        return core::fail(core::asset_open_missing(name));
    if (fs::is_symlink(status))
        return core::fail(core::asset_open_link(name));
    // A folder, and on this system also a FIFO, a socket or a device: nothing a page can be given.
    if (!fs::is_regular_file(status))
        return core::fail(core::asset_open_not_file(name));
    const std::uintmax_t size = fs::file_size(joined, error);
    if (error)
        return core::fail(core::asset_open_missing(name));
    // A file of exactly the limit is still accepted.
    if (size > core::asset_file_limit)
        return core::fail(core::asset_open_too_large(name));

    const fs::path canonical = fs::canonical(joined, error);
    if (error)
        return core::fail(core::asset_open_missing(name));
    // The folder is resolved too, because it may itself be reached through a link; a resolved file
    // compared with an unresolved folder would then never count as inside.
    const fs::path canonical_folder = fs::canonical(*folder, error);
    if (error)
        return core::fail(std::string(core::k_asset_folder_gone));
    if (!path_inside(canonical, canonical_folder))
        return core::fail(core::asset_open_outside(name));
    // The label comes from the canonical path, so two names that lead to the same file share one
    // handle. The type comes from the name that was asked for.
    return handle_add(registry, plugin_id, checked.mime, core::asset_file_label(canonical.string()), canonical);
}

// Nothing goes to disk: the bytes live in the registry entry until the handle is closed or
// released. A recorded folder is required all the same.
core::Result<core::Json> assets_write(AssetRegistry& registry, std::string_view plugin_id, std::string_view mime,
                                      std::string_view base64) {
    if (!folder_of(registry, plugin_id))
        return core::fail(std::string(core::k_asset_no_folder));
    if (auto known = core::asset_write_type_check(mime); !known)
        return core::fail(known.error());
    std::string bytes = CORVANTA_TRY(core::asset_write_decode(base64));
    // Taken before the bytes are moved into the shared string. As it is made from the type and the
    // bytes, writing the same content twice gives back the first handle.
    std::string label = core::asset_bytes_label(mime, bytes);
    return handle_add(registry, plugin_id, std::string(mime), std::move(label),
                      std::make_shared<const std::string>(std::move(bytes)));
}

// A handle of another plugin gets the same false as one that does not exist, so a plugin can
// neither close it nor learn that it is held.
bool assets_close(AssetRegistry& registry, std::string_view plugin_id, std::string_view handle) {
    std::lock_guard lock(registry.handles_lock);
    const auto found = registry.handles.find(handle);
    if (found == registry.handles.end() || found->second.plugin_id != plugin_id)
        return false;
    registry.handles.erase(found);
    return true;
}

// Each job on the blocking pool captures the registry pointer, the plugin id and its payload
// fields by value, so it depends on nothing in this coroutine's frame while it runs on another
// thread. The payload is read before the job is handed over.
boost::asio::awaitable<core::Result<core::Json>> assets_capability(std::shared_ptr<CapabilityContext> context,
                                                                   core::CapabilityKind kind, std::string plugin_id,
                                                                   core::Json payload) {
    std::shared_ptr<AssetRegistry> registry = context->assets;
    if (!registry)
        co_return core::fail("assets: plugin assets are not available in this run");
    // The disk, the decoding and the digest of up to 8 MiB stay off the runtime's threads.
    switch (kind) {
    case core::CapabilityKind::AssetsList: {
        auto listing = blocking_await<core::Json>(context->blocking,
                                                  [registry, plugin_id] { return assets_list(*registry, plugin_id); });
        co_return co_await std::move(listing);
    }
    case core::CapabilityKind::AssetsOpen: {
        auto opening = blocking_await<core::Json>(context->blocking,
                                                  [registry, plugin_id, name = payload_text(payload, "name")] {
                                                      return assets_open(*registry, plugin_id, name);
                                                  });
        co_return co_await std::move(opening);
    }
    case core::CapabilityKind::AssetsWrite: {
        auto writing = blocking_await<core::Json>(
            context->blocking, [registry, plugin_id, mime = payload_text(payload, "mime"),
                                bytes = payload_text(payload, "bytes")] {
                return assets_write(*registry, plugin_id, mime, bytes);
            });
        co_return co_await std::move(writing);
    }
    case core::CapabilityKind::AssetsClose:
        // Runs in place, without the blocking pool: it is a map lookup and an erase under the
        // lock, with no disk work.
        co_return core::Json(assets_close(*registry, plugin_id, payload_text(payload, "handle")));
    default:
        co_return core::fail(fmt::format("unknown capability \"{}\"", core::capability_kind_info(kind).name));
    }
}

MediaFileAnswer asset_request_serve(const AssetRegistry& registry, std::optional<std::string_view> handle,
                                    std::optional<core::AssetRange> range) {
    if (!handle)
        return {core::asset_answer_plain(400), nullptr, nullptr};
    const auto served = asset_handle_lookup(registry, *handle);
    if (!served)
        return {core::asset_answer_plain(404), nullptr, nullptr};
    return answer_of(*served, range, core::asset_chunk_limit);
}

// Uses the same lookup and the same answer as the scheme. The highest 64-bit number as the limit
// means that no answer is shortened by it.
MediaFileAnswer asset_media_serve(const AssetRegistry& registry, std::string_view path,
                                  std::optional<std::string_view> range) {
    const auto handle = core::asset_handle_from_path(path);
    if (!handle)
        return {core::asset_answer_plain(400), nullptr, nullptr};
    const auto served = asset_handle_lookup(registry, *handle);
    // Pictures, posters included, stay on the scheme.
    if (!served || !(served->mime.starts_with("video/") || served->mime.starts_with("audio/")))
        return {core::asset_answer_plain(404), nullptr, nullptr};
    // WebKitGTK's player takes the length of the first answer for the length of the whole, so the
    // endpoint sends every byte asked for; the file is streamed from disk, never held.
    return answer_of(*served, range ? core::asset_range_read(*range) : std::nullopt,
                     std::numeric_limits<std::uint64_t>::max());
}

}  // namespace corvanta::host
