/*
 * Builds the failure value of a document operation and flattens it into a JSON reply that has the
 * same four members whether or not there is a path.
 */
#include "core/docs/doc_error.hpp"

namespace corvanta::core {

DocError doc_error(std::string_view code, std::string message, std::optional<std::string> path) {
    return DocError{std::move(message), std::move(path), std::string(code)};
}

Json doc_reply(const DocError& error) {
    Json reply = Json::object();
    reply["ok"] = false;
    reply["code"] = error.code;
    reply["path"] = error.path ? Json(*error.path) : Json(nullptr);
    reply["error"] = error.message;
    return reply;
}

}  // namespace corvanta::core
