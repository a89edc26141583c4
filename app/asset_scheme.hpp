// The asset scheme's answers: files of the scope, by range, with the same rules as the media
// endpoint.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

// Returns at once; the file is opened on the blocking pool, which answers through `respond`.
void asset_scheme_answer(Runtime& runtime, std::shared_ptr<const platform::AssetScope> scope, std::string path,
                         std::optional<std::string> range, platform::SchemeRespond respond);

}  // namespace corvanta::app
