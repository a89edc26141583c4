// What the document commands do with the disk: save with the conflict check, and make a new
// document from a typed name below a root.
#pragma once

#include <string>

#include "core/base/json.hpp"
#include "core/docs/doc_requests.hpp"

namespace corvanta::host {

// {ok true, mtimeMs, size, eol}; {ok false, conflict true, missing true} or {ok false, conflict
// true, mtimeMs} when the file is not the one `base` was read from; a DocReply otherwise. Every
// failure leaves the file as it was.
core::Json doc_save(const core::DocWriteRequest& request);

// {ok true, doc} or a DocReply. A request naming no root creates below `default_root`.
core::Json doc_create(const core::DocCreateRequest& request, const std::string& default_root);

}  // namespace corvanta::host
