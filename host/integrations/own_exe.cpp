// An executable replaced on disk while running reads back as "<path> (deleted)"; the path itself
// then names the new build, which is the one agents should start.
#include "host/integrations/own_exe.hpp"

#include <filesystem>
#include <string_view>

#include "core/base/utf8.hpp"
#include "platform/base/self.hpp"

namespace corvanta::host {

std::string own_exe_path() {
    const auto exe = platform::executable_path();
    if (!exe)
        return "corvanta";
    std::string text = exe->string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) {
        const std::string plain = text.substr(0, text.size() - deleted.size());
        std::error_code error;
        if (std::filesystem::exists(plain, error))
            text = plain;
    }
    return core::utf8_lossy(text);
}

}  // namespace corvanta::host
