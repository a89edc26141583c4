// The answer of the media commands: {ok true, media} or {ok false, code, error}. A file problem
// is always such an answer, never a rejected call.
#pragma once

#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

// A failure on its way to the page: the short code and the user's sentence.
struct MediaFailure {
    std::string code;
    std::string message;
};

Json media_failure(std::string_view code, std::string_view message);
Json media_failure(const MediaFailure& failure);

Json media_success(Json media);

}  // namespace corvanta::core
