/*
 * Keeps pasted bytes as a private file and answers with a JSON reply about it. The data is decoded
 * before the disk is touched, so input that cannot be decoded changes nothing there. Then the
 * folder is made, expired files are dropped, and numbered names are tried until one is free. Time
 * comes from the store's own clock function, so expiry and file names both follow whatever clock
 * the caller put in.
 */
#include "host/media/media_stash.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/media/media_reply.hpp"
#include "core/media/stash_content.hpp"
#include "core/media/stash_data.hpp"
#include "core/media/stash_name.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

namespace {

// More stashes of one name in one millisecond than anyone makes; past it the name counts as taken.
constexpr unsigned k_same_name_attempts = 1000;

// Only regular files go: the listing does not follow links, and removing a name never reaches
// through a link or into a folder. Every failure here is passed over.
void stash_clean(const fs::path& folder, std::int64_t now_ms) {
    auto listed = platform::folder_list(folder);
    if (!listed)
        return;
    for (const platform::FolderEntry& entry : *listed)
        if (entry.kind == platform::EntryKind::File && core::stash_expired(entry.mtime_ms, now_ms))
            (void)platform::name_remove(folder / entry.name);
}

std::int64_t wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StashStore stash_store_default() {
    return {platform::app_data_dir() / std::string(core::stash_folder_name), wall_clock_ms};
}

core::Json media_stash(const StashStore& store, std::string_view name, std::string_view data) {
    core::StashBytes decoded = core::stash_decode(data);
    if (decoded.failure)
        return core::media_failure(*decoded.failure);
    core::StashName stored = core::stash_name_of(name);
    // Settled from the extension in the name and the decoded bytes together, so decoding has to
    // come first.
    stored.extension = std::string(core::stash_extension(stored.extension, decoded.bytes));

    if (auto made = platform::create_private_dirs(store.folder); !made)
        return core::media_failure("EWRITE", fmt::format("could not make the paste folder: {}", made.error()));
    stash_clean(store.folder, store.now_ms());

    // Read once for the whole loop: the attempts share one time and differ only in their number.
    const std::int64_t now = store.now_ms();
    for (unsigned attempt = 1; attempt <= k_same_name_attempts; ++attempt) {
        const fs::path file = store.folder / core::stash_file_name(stored, now, attempt);
        auto written = platform::write_exclusive(file, decoded.bytes, 0600);
        if (!written)
            return core::media_failure("EWRITE", fmt::format("could not save that: {}", written.error()));
        // False without an error means that the name is already taken, so the next number is
        // tried; a real error has already ended the call above.
        if (!*written)
            continue;
        std::error_code error;
        // The file is already written here, so failing to resolve its path does not fail the
        // stash: the reply then carries the path as it was built.
        const fs::path canonical = fs::canonical(file, error);
        return core::media_success(core::stash_media((error ? file : canonical).string(), decoded.bytes.size()));
    }
    return core::media_failure("EWRITE", fmt::format("could not save that: {}", platform::os_error_text(EEXIST)));
}

}  // namespace corvanta::host
