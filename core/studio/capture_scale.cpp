// Box-mean shrinking. Each target column and row owns a run of source columns and rows that
// never overlaps its neighbour's, so every source pixel counts at most once.
#include "core/studio/capture_scale.hpp"

#include <algorithm>
#include <cstddef>

namespace corvanta::core {

namespace {

struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Runs of `source` cells for each of `target` cells, the end at least one past the start and
// never past the source.
std::vector<Span> box_runs(std::int64_t source, std::int64_t target) {
    std::vector<Span> runs(static_cast<std::size_t>(target));
    for (std::int64_t i = 0; i < target; ++i) {
        const std::int64_t start = i * source / target;
        const std::int64_t end = std::min(std::max((i + 1) * source / target, start + 1), source);
        runs[static_cast<std::size_t>(i)] = {start, end};
    }
    return runs;
}

std::vector<std::uint8_t> drop_alpha(std::span<const std::uint8_t> rgba, std::size_t pixels) {
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t at = 0; at < pixels; ++at) {
        rgb[at * 3] = rgba[at * 4];
        rgb[at * 3 + 1] = rgba[at * 4 + 1];
        rgb[at * 3 + 2] = rgba[at * 4 + 2];
    }
    return rgb;
}

}  // namespace

PictureSize capture_preview_size(PictureSize source) {
    const std::int64_t longer = std::max(source.width, source.height);
    if (longer <= capture_preview_side)
        return source;
    auto side = [longer](std::int64_t length) {
        return static_cast<int>(std::max<std::int64_t>(length * capture_preview_side / longer, 1));
    };
    return {side(source.width), side(source.height)};
}

std::vector<std::uint8_t> capture_scale_rgb(std::span<const std::uint8_t> rgba, PictureSize source,
                                            PictureSize target) {
    const auto source_width = static_cast<std::size_t>(source.width);
    if (target == source)
        return drop_alpha(rgba, source_width * static_cast<std::size_t>(source.height));

    const std::vector<Span> columns = box_runs(source.width, target.width);
    const std::vector<Span> rows = box_runs(source.height, target.height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 3);
    // One target row at a time: the sums of each target column over the row's block of source rows.
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(target.width) * 3);
    std::size_t out = 0;
    for (const Span& row : rows) {
        std::fill(sums.begin(), sums.end(), 0);
        for (std::int64_t y = row.start; y < row.end; ++y) {
            const std::uint8_t* line = rgba.data() + static_cast<std::size_t>(y) * source_width * 4;
            for (std::size_t column = 0; column < columns.size(); ++column) {
                std::uint64_t red = 0, green = 0, blue = 0;
                for (std::int64_t x = columns[column].start; x < columns[column].end; ++x) {
                    const std::uint8_t* pixel = line + static_cast<std::size_t>(x) * 4;
                    red += pixel[0];
                    green += pixel[1];
                    blue += pixel[2];
                }
                sums[column * 3] += red;
                sums[column * 3 + 1] += green;
                sums[column * 3 + 2] += blue;
            }
        }
        const auto height = static_cast<std::uint64_t>(row.end - row.start);
        for (std::size_t column = 0; column < columns.size(); ++column) {
            const std::uint64_t count = height * static_cast<std::uint64_t>(columns[column].end - columns[column].start);
            for (std::size_t channel = 0; channel < 3; ++channel)
                rgb[out++] = static_cast<std::uint8_t>(sums[column * 3 + channel] / count);
        }
    }
    return rgb;
}

}  // namespace corvanta::core
