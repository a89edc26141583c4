/*
 * Answers a page's request for a plugin asset without making the caller wait for the file. The
 * handle and the optional byte range are read from the request on the calling thread, then a task
 * on the blocking pool looks the asset up in the registry and turns the result into a response.
 * The task shares ownership of the registry and owns its other inputs, so the request may be gone
 * when it runs.
 */
#include "app/plugin_asset_scheme.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/plugins/asset_request.hpp"

namespace corvanta::app {

namespace {

// Header names are compared without regard to case; a second Range header is ignored.
std::optional<std::string> first_range(const platform::SchemeRequest& request) {
    for (const auto& [name, value] : request.headers)
        if (core::ascii_equal_folded(name, "range"))
            return value;
    return std::nullopt;
}

// The file's span is read by the shell as the page takes it; written bytes are cut here.
platform::SchemeResponse scheme_response_of(host::MediaFileAnswer answer) {
    platform::SchemeResponse response;
    response.status = answer.head.status;
    response.mime = std::move(answer.head.mime);
    response.headers = std::move(answer.head.headers);
    if (answer.file) {
        response.file = std::move(answer.file);
        response.file_offset = answer.head.offset;
        response.file_length = answer.head.length;
    } else if (answer.bytes) {
        // An offset beyond the end makes substr throw, which the serving task answers with status
        // 500.
        response.body = answer.bytes->substr(answer.head.offset, answer.head.length);
    }
    return response;
}

}  // namespace

void plugin_asset_scheme(Runtime& runtime, std::shared_ptr<const host::AssetRegistry> registry,
                         platform::SchemeRequest request, platform::SchemeRespond respond) {
    std::string_view path = request.path;
    if (const std::size_t query = path.find('?'); query != std::string_view::npos)
        path = path.substr(0, query);
    // The handle must be its own string: path is only a view into the request, which does not live
    // until the task runs.
    std::optional<std::string> handle = core::asset_handle_from_path(path);
    std::optional<core::AssetRange> range;
    if (auto header = first_range(request))
        range = core::asset_range_read(*header);
    runtime.spawn_blocking([registry = std::move(registry), handle = std::move(handle), range,
                            respond = std::move(respond)] {
        platform::SchemeResponse response;
        // An exception becomes a plain 500, so the page still gets its one answer.
        try {
            response = scheme_response_of(host::asset_request_serve(*registry, handle, range));
        } catch (const std::exception&) {
            response = platform::SchemeResponse{500, "", "", {}};
        }
        respond(std::move(response));
    });
}

void plugin_asset_scheme_hook(Application& app, platform::SchemeRequest request, platform::SchemeRespond respond) {
    plugin_asset_scheme(*app.runtime, app.state->assets, std::move(request), std::move(respond));
}

}  // namespace corvanta::app
