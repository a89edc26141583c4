// The staging folder and the old copy lie beside the final folder, in the same file system, so
// each swap is one rename; the files are flushed before the new folder takes the plugin's name.
#include "host/plugins/sideload_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "core/plugins/install_replies.hpp"
#include "platform/base/error_text.hpp"
#include "platform/files/files.hpp"
#include "platform/files/rename.hpp"

namespace corvanta::host {

namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void folder_sync(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

bool exists_unfollowed(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::string error_text(const std::error_code& error) { return platform::os_error_text(error.value()); }

// Every file under `staging`, flushed with the folders that hold them.
core::Result<void> staging_fill(const core::LoadedPlugin& plugin, const fs::path& staging) {
    std::set<fs::path> folders{staging};
    for (const auto& [relative, bytes] : plugin.files) {
        const fs::path target = staging / relative;
        std::error_code made;
        for (fs::path folder = target.parent_path(); folder != staging && folders.insert(folder).second;
             folder = folder.parent_path()) {
        }
        fs::create_directories(target.parent_path(), made);
        if (made)
            return core::fail(fmt::format("could not create the folder for {}: {}", relative, error_text(made)));
        auto written = platform::write_exclusive(target, bytes, 0644);
        if (!written)
            return core::fail(fmt::format("could not write {}: {}", relative, written.error()));
        if (!*written)
            return core::fail(fmt::format("could not write {}: {}", relative, platform::os_error_text(EEXIST)));
    }
    // Deepest first, so each folder's own entry is flushed after what it holds.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        folder_sync(*folder);
    return {};
}

}  // namespace

core::Result<PluginInstalled> plugin_install(const core::LoadedPlugin& plugin, const fs::path& plugins_dir) {
    // The id became a manifest's only after its rules were checked; it is checked again here
    // because it names folders.
    if (!core::plugin_id_ok(plugin.id))
        return core::fail(std::string(core::k_not_a_plugin_id));
    const fs::path final_folder = plugins_dir / plugin.id;
    const fs::path staging = plugins_dir / fmt::format(".{}.installing", plugin.id);
    const fs::path previous = plugins_dir / fmt::format(".{}.replaced", plugin.id);

    remove_quietly(staging);
    // The folder also holds the plugins' stored data and sealed secrets.
    if (auto folder = platform::create_private_dirs(plugins_dir); !folder)
        return core::fail(fmt::format("could not create the plugin folder: {}", folder.error()));
    std::error_code made;
    fs::create_directory(staging, made);
    if (made)
        return core::fail(fmt::format("could not create the plugin folder: {}", error_text(made)));
    if (auto filled = staging_fill(plugin, staging); !filled) {
        remove_quietly(staging);
        return core::fail(filled.error());
    }

    std::error_code looked;
    const bool replaced = fs::symlink_status(final_folder, looked).type() == fs::file_type::directory;
    remove_quietly(previous);
    const bool moved_aside = exists_unfollowed(final_folder);
    if (moved_aside && ::rename(final_folder.c_str(), previous.c_str()) != 0) {
        const std::string why = platform::os_error_text(errno);
        remove_quietly(staging);
        return core::fail(fmt::format("could not install {}: {}", plugin.id, why));
    }
    if (const int failed = platform::rename_noreplace(staging, final_folder); failed != 0) {
        if (moved_aside)
            (void)::rename(previous.c_str(), final_folder.c_str());
        remove_quietly(staging);
        return core::fail(fmt::format("could not install {}: {}", plugin.id, platform::os_error_text(failed)));
    }
    folder_sync(plugins_dir);
    remove_quietly(previous);
    return PluginInstalled{plugin.id, core::manifest_version(plugin.manifest), replaced};
}

core::Result<void> installed_plugin_remove(const fs::path& plugins_dir, const std::string& id) {
    const fs::path folder = plugins_dir / id;
    std::error_code error;
    const auto type = fs::symlink_status(folder, error).type();
    if (type == fs::file_type::symlink) {
        fs::remove(folder, error);
        if (error)
            return core::fail(fmt::format("could not remove {}: {}", id, error_text(error)));
    } else if (type == fs::file_type::directory) {
        fs::remove_all(folder, error);
        if (error)
            return core::fail(fmt::format("could not remove {}: {}", id, error_text(error)));
    }
    return {};
}

}  // namespace corvanta::host
