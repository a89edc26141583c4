// The plugin file holds the Studio link's token, so it is written 0600 through a temporary file
// that is never followed through a link, in folders we create 0700.
#include "host/integrations/studio_plugin.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/servers/integration_result.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

using core::Json;

struct PluginPaths {
    std::filesystem::path dir;
    std::filesystem::path file;
    std::filesystem::path temporary;
};

// An empty answer means that no plugins folder is known. Install and uninstall then reply with the
// unsupported text, and status_read reports on an empty place.
std::optional<PluginPaths> plugin_paths() {
    const auto dir = studio_plugins_dir();
    if (!dir)
        return std::nullopt;
    std::filesystem::path file = *dir / core::studio_plugin_file_name;
    std::filesystem::path temporary = file;
    // This adds the suffix to the file name itself, where "/" would name something below the file.
    // The temporary therefore lies in the same folder as the plugin.
    temporary += core::studio_plugin_temporary_suffix;
    return PluginPaths{*dir, std::move(file), std::move(temporary)};
}

// Turns the platform's answer into the core's: the text is filled only for Read and the reason
// only for Unreadable.
core::PluginFileFound plugin_file_read(const std::filesystem::path& file) {
    using Kind = core::PluginFileFound::Kind;
    platform::OwnFileRead read = platform::read_own_file(file);
    switch (read.found) {
    case platform::OwnFileRead::Found::Missing:
        return {Kind::Missing, {}, {}};
    case platform::OwnFileRead::Found::Unreadable:
        return {Kind::Unreadable, {}, std::move(read.reason)};
    case platform::OwnFileRead::Found::Bytes:
        break;
    }
    // Other bytes count as unreadable, so a Read result holds valid text.
    if (!core::utf8_valid(read.bytes))
        return {Kind::Unreadable, {}, "it is not UTF-8 text"};
    return {Kind::Read, std::move(read.bytes), {}};
}

// A folder that cannot be examined counts as absent; the error_code form keeps this from throwing.
bool folder_exists(const std::filesystem::path& dir) {
    std::error_code error;
    return std::filesystem::is_directory(dir, error);
}

// Builds the stamp from the same build and template as plugin_write, so the file found is judged
// against what an install would write now.
Json status_read(const std::optional<PluginPaths>& paths, const core::StudioPluginConfig& config,
                 std::string_view template_text) {
    const std::string stamp = core::plugin_build_stamp(config.build, template_text);
    if (!paths)
        return core::studio_plugin_status({}, {}, config, stamp);
    const core::PluginPlace place{paths->dir.string(), paths->file.string(), folder_exists(paths->dir)};
    return core::studio_plugin_status(place, plugin_file_read(paths->file), config, stamp);
}

// Makes the folders, then replaces the file. Success is a null Json that only marks the result;
// integration_reply puts the status in its place.
core::Result<Json> plugin_write(const PluginPaths& paths, const core::StudioPluginConfig& config,
                                std::string_view template_text) {
    const std::string stamp = core::plugin_build_stamp(config.build, template_text);
    const std::string text = core::plugin_text_fill(template_text, config, stamp);
    // The folder has to exist first, since the temporary file is created inside it.
    if (auto created = platform::create_private_dirs(paths.dir); !created)
        return core::fail(fmt::format("could not create {}: {}", paths.dir.string(), created.error()));
    auto written = platform::write_replacing(paths.file, paths.temporary, text, platform::FileOwner{0600, {}}, {});
    if (!written)
        return core::fail(fmt::format("could not write {}: {}", paths.file.string(), written.error()));
    return Json();
}

core::Result<Json> plugin_remove(const PluginPaths& paths) {
    std::error_code error;
    // symlink_status looks at the name itself, so a link whose target is gone still counts as
    // present and is removed. Following the link would report nothing there. A file that is
    // already absent makes the removal a success.
    if (!std::filesystem::exists(std::filesystem::symlink_status(paths.file, error)))
        return Json();
    if (auto removed = platform::name_remove(paths.file); !removed)
        return core::fail(fmt::format("could not remove {}: {}", paths.file.string(), removed.error()));
    return Json();
}

// Called after the attempt, so the status shows what is on disk now, whether the attempt succeeded
// or failed. A failure keeps its own error and is sent along with that status.
Json integration_reply(const core::Result<Json>& outcome, const std::optional<PluginPaths>& paths,
                       const core::StudioPluginConfig& config, std::string_view template_text) {
    const Json status = status_read(paths, config, template_text);
    return core::integration_result(outcome ? core::Result<Json>(status) : outcome, status);
}

}  // namespace

std::optional<std::filesystem::path> studio_plugins_dir() {
    // Testing the first character rejects an empty value as well as a relative one: "/srv/plugins"
    // is used, "plugins" falls through to the default.
    if (const char* named = std::getenv("CORVANTA_PLUGINS_DIR"); named != nullptr && *named == '/')
        return std::filesystem::path(named);
    return platform::local_data_root() / "Roblox" / "Plugins";
}

Json studio_plugin_status_read(const core::StudioPluginConfig& config, std::string_view template_text) {
    return status_read(plugin_paths(), config, template_text);
}

Json studio_plugin_install(const core::StudioPluginConfig& config, std::string_view template_text) {
    // Worked out once, so the attempt and the status that follows speak of the same folder even if
    // the environment variable changes in between.
    const auto paths = plugin_paths();
    const core::Result<Json> outcome = paths ? plugin_write(*paths, config, template_text)
                                             : core::Result<Json>(core::fail(std::string(core::studio_plugin_unsupported)));
    return integration_reply(outcome, paths, config, template_text);
}

Json studio_plugin_uninstall(const core::StudioPluginConfig& config, std::string_view template_text) {
    const auto paths = plugin_paths();
    // With no known folder, nothing is touched and the error takes the same way through
    // integration_reply as a failed removal.
    const core::Result<Json> outcome = paths ? plugin_remove(*paths)
                                             : core::Result<Json>(core::fail(std::string(core::studio_plugin_unsupported)));
    return integration_reply(outcome, paths, config, template_text);
}

}  // namespace corvanta::host
