/*
 * Turns a request for a file of the scope into a scheme response: the request moves into a job on
 * the blocking pool, which has the file looked up and hands the converted answer to the callback.
 */
#include "app/asset_scheme.hpp"

#include "host/media/media_file.hpp"

namespace corvanta::app {

namespace {

platform::SchemeResponse scheme_response_of(host::MediaFileAnswer answer) {
    platform::SchemeResponse response;
    response.status = answer.head.status;
    response.mime = answer.head.mime.empty() ? "application/octet-stream" : answer.head.mime;
    response.headers = std::move(answer.head.headers);
    // Without a file only status, type and headers go out; with one, offset and length carry the
    // requested part along.
    if (answer.file) {
        response.file = std::move(answer.file);
        response.file_offset = answer.head.offset;
        response.file_length = answer.head.length;
    }
    return response;
}

}  // namespace

void asset_scheme_answer(Runtime& runtime, std::shared_ptr<const platform::AssetScope> scope, std::string path,
                         std::optional<std::string> range, platform::SchemeRespond respond) {
    runtime.spawn_blocking([scope = std::move(scope), path = std::move(path), range = std::move(range),
                            respond = std::move(respond)] {
        respond(scheme_response_of(host::media_file_answer(*scope, path, range)));
    });
}

}  // namespace corvanta::app
