// The payloads of the document write and create commands, read the forgiving way the pages rely
// on: a member of the wrong type counts as missing, a payload that is no object as an empty one.
#pragma once

#include <optional>
#include <string>

#include "core/base/json.hpp"

namespace corvanta::core {

struct DocWriteRequest {
    std::string path;
    std::string text;
    std::optional<std::string> base;
    std::optional<std::string> eol;
    bool bom = false;
};

struct DocCreateRequest {
    std::string path;
    std::string root;
    std::string name;
    std::optional<std::string> text;
};

DocWriteRequest doc_write_request(const Json& payload);
DocCreateRequest doc_create_request(const Json& payload);

}  // namespace corvanta::core
