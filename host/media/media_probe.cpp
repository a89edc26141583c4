#include "host/media/media_probe.hpp"

#include <filesystem>
#include <system_error>

#include "core/media/media_probe.hpp"
#include "host/docs/doc_files.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace fs = std::filesystem;

core::Json media_probe(const std::string& path, const AssetAdmit& admit) {
    const core::MediaKindCheck checked = core::media_probe_kind(path);
    if (checked.failure)
        return core::media_failure(*checked.failure);
    const std::string_view kind = *checked.kind;

    std::optional<core::MediaFileFacts> facts;
    if (const auto stamp = platform::file_stamp(path))
        facts = core::MediaFileFacts{stamp->regular, stamp->size,
                                     doc_mtime_ms(stamp->mtime_seconds, stamp->mtime_nanoseconds)};
    if (auto refused = core::media_probe_file(core::media_message_name(path), kind, facts))
        return core::media_failure(*refused);

    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error)
        canonical = path;
    core::Json info = core::media_info(canonical.string(), kind, *facts);

    // The page fetches the text it is answered; a text that does not spell the file's own name
    // (bytes that are not UTF-8, a relative path) would admit some other file or none.
    const std::string& shown = info["path"].get_ref<const std::string&>();
    if (shown != canonical.string())
        return core::media_failure(core::media_scope_failure("its path is not UTF-8 text"));
    if (!canonical.is_absolute())
        return core::media_failure(core::media_scope_failure("its path could not be made absolute"));
    if (auto admitted = admit(shown); !admitted)
        return core::media_failure(core::media_scope_failure(admitted.error()));
    return core::media_success(std::move(info));
}

}  // namespace corvanta::host
