// The comparison's counting and its answers.
#include "core/studio/capture_compare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace corvanta::core {

namespace {

Json size_json(const CapturePixels& picture) {
    Json size = Json::object();
    size["width"] = picture.width;
    size["height"] = picture.height;
    return size;
}

}  // namespace

std::int64_t capture_changed_pixels(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    const std::size_t pixels = std::min(before.size(), after.size()) / 4;
    std::int64_t changed = 0;
    for (std::size_t at = 0; at < pixels; ++at) {
        const std::uint8_t* a = before.data() + at * 4;
        const std::uint8_t* b = after.data() + at * 4;
        // The bytes promote to int before subtraction, so the difference can be negative and needs
        // abs. 10 against 34 is the same; 10 against 35 is a change.
        const bool differs = std::abs(a[0] - b[0]) > capture_same_within || std::abs(a[1] - b[1]) > capture_same_within ||
                             std::abs(a[2] - b[2]) > capture_same_within;
        changed += differs ? 1 : 0;
    }
    return changed;
}

double capture_change_ratio(std::int64_t changed, std::int64_t total) {
    if (total == 0)
        return 0.0;
    const double share = static_cast<double>(changed) / static_cast<double>(total);
    // A tiny change can round away: 1 pixel in 1,000,000 gives 0.0, while `changed` in the answer
    // still says 1.
    return std::round(share * 10000.0) / 10000.0;
}

Json capture_compare_missing(std::string_view before_path) {
    Json answer = Json::object();
    answer["comparable"] = false;
    answer["why"] = "there is no earlier capture to compare against";
    answer["missing"] = std::string(before_path);
    return answer;
}

Json capture_compare_answer(const CapturePixels& before, const CapturePixels& after) {
    Json answer = Json::object();
    // Sizes are checked before counting, since buffers of different widths would pair pixels from
    // different places in the pictures.
    if (before.width != after.width || before.height != after.height) {
        answer["comparable"] = false;
        answer["why"] = fmt::format("the captures are different sizes: {}x{} and {}x{}", before.width, before.height,
                                    after.width, after.height);
        answer["before"] = size_json(before);
        answer["after"] = size_json(after);
        return answer;
    }
    const std::int64_t changed = capture_changed_pixels(before.rgba, after.rgba);
    // Widened before multiplying, so a large picture doesn't overflow int. The total comes from
    // the stated size, not from the buffers: pixels missing from a short buffer count here but
    // never as changed.
    const std::int64_t total = static_cast<std::int64_t>(before.width) * before.height;
    answer["comparable"] = true;
    answer["width"] = before.width;
    answer["height"] = before.height;
    answer["changed"] = changed;
    answer["total"] = total;
    answer["ratio"] = capture_change_ratio(changed, total);
    return answer;
}

}  // namespace corvanta::core
