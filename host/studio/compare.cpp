// Both pictures live only for the call. The earlier file is read first: a first run has no
// baseline, and that is an answer, not an error.
#include "host/studio/compare.hpp"

#include "core/studio/capture_compare.hpp"
#include "platform/capture/png.hpp"
#include "platform/files/found_file.hpp"

namespace corvanta::host {

namespace {

core::CapturePixels pixels_of(const platform::DecodedPicture& picture) {
    return {picture.rgba, picture.width, picture.height};
}

}  // namespace

core::Result<core::Json> captures_compare(const std::string& before, const std::string& after) {
    core::Result<std::string> before_bytes = platform::read_found_file(before, capture_file_cap, platform::FoundLinks::Follow);
    if (!before_bytes)
        return core::capture_compare_missing(before);
    core::Result<std::string> after_bytes = platform::read_found_file(after, capture_file_cap, platform::FoundLinks::Follow);
    if (!after_bytes)
        return core::fail("could not read " + after + ": " + after_bytes.error());

    core::Result<platform::DecodedPicture> earlier = platform::capture_png_decode(*before_bytes);
    if (!earlier)
        return core::fail("could not read the earlier capture: " + earlier.error());
    // Each file's bytes go as soon as its pixels are out: a pair of the largest captures is big.
    before_bytes = std::string();
    core::Result<platform::DecodedPicture> later = platform::capture_png_decode(*after_bytes);
    if (!later)
        return core::fail("could not read the later capture: " + later.error());
    return core::capture_compare_answer(pixels_of(*earlier), pixels_of(*later));
}

}  // namespace corvanta::host
