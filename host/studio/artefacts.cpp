/*
 * Reads and writes small UTF-8 text files for the page, answering in JSON. Both directions first
 * ask the path guard for the folder that the path may lie under, then hand path and folder to a
 * platform call that does the disk work. Size and encoding limits hold both ways, so a text
 * accepted for writing also passes the checks on reading.
 */
#include "host/studio/artefacts.hpp"

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/studio/artefact_path.hpp"
#include "platform/capture/capture_file.hpp"
#include "platform/files/guarded_read.hpp"

namespace corvanta::host {

namespace {

std::string too_large() { return fmt::format("that file is larger than {} bytes", core::k_artefact_max_bytes); }

}  // namespace

core::Result<core::Json> studio_artefact_read(const std::string& path) {
    const auto guarded = core::artefact_path_guard(path, core::ArtefactAccess::Read);
    if (!guarded)
        return core::fail(core::k_artefact_read_refusal);
    auto read = platform::guarded_read(path, *guarded, core::k_artefact_max_bytes);
    if (!read)
        return core::fail(fmt::format("could not read {}: {}", path, read.error()));
    // The result has two layers: an error is a failed read, while an empty value inside a success
    // means that there is no such file.
    if (!*read)
        return core::Json{{"exists", false}, {"text", nullptr}};
    if (!core::utf8_valid(**read))
        return core::fail(fmt::format("{} is not UTF-8 text", path));
    return core::Json{{"exists", true}, {"text", std::move(**read)}};
}

core::Result<core::Json> studio_artefact_write(const std::string& path, const std::string& text) {
    const auto guarded = core::artefact_path_guard(path, core::ArtefactAccess::Write);
    if (!guarded)
        return core::fail(core::k_artefact_write_refusal);
    // Size and encoding are checked before the disk is touched, so a refused text leaves the
    // existing file as it was.
    if (text.size() > core::k_artefact_max_bytes)
        return core::fail(too_large());
    if (!core::utf8_valid(text))
        return core::fail("only UTF-8 text can be written");
    if (const auto failed = platform::capture_file_write(path, *guarded, text)) {
        switch (failed->kind) {
        case platform::CaptureFileFailure::Kind::Link:
            return core::fail("a symbolic link stands on the way to that file");
        case platform::CaptureFileFailure::Kind::Folder:
            return core::fail(fmt::format("could not make or enter {}: {}", failed->where, failed->reason));
        // Leaves the switch for the message below it.
        case platform::CaptureFileFailure::Kind::File: break;
        }
        return core::fail(fmt::format("could not write {}: {}", failed->where, failed->reason));
    }
    return core::Json{{"ok", true}};
}

}  // namespace corvanta::host
