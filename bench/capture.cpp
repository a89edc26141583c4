// A 1920 × 1080 capture's encoding, the PNG and its JPEG preview made from the same pixels, beside
// stb's plain PNG encode of those pixels (the floor) in the same run; target at most 1.3 times it.
//   bench_capture [--rounds N]
#include <sys/utsname.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "platform/capture/png.hpp"
#include "platform/capture/preview.hpp"

using namespace corvanta;

namespace {

// Thread CPU time: the work is single-threaded and CPU-bound, and on a shared machine its wall time
// varies with what else runs, which would make the ratio a measure of the neighbours.
struct Clock {
    using time_point = double;
    static double now() {
        timespec spent{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
    }
};

constexpr int k_width = 1920;
constexpr int k_height = 1080;

double seconds_since(Clock::time_point start) { return Clock::now() - start; }

double median_of(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Shaped like a Studio window: flat panels and toolbars around a viewport of shaded, noisy
// scenery, so the compressor meets both long runs and texture.
std::vector<std::uint8_t> studio_like_pixels() {
    std::mt19937 random(1080);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(k_width) * k_height * 4);
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            std::uint8_t* pixel = rgba.data() + (static_cast<std::size_t>(y) * k_width + x) * 4;
            const bool viewport = x >= 260 && x < 1640 && y >= 120 && y < 1000;
            if (viewport) {
                const int noise = static_cast<int>(random() % 24);
                pixel[0] = static_cast<std::uint8_t>((x / 3 + noise) & 0xFF);
                pixel[1] = static_cast<std::uint8_t>((y / 2 + 60 + noise) & 0xFF);
                pixel[2] = static_cast<std::uint8_t>(((x + y) / 5 + noise / 2) & 0xFF);
            } else {
                const bool text = (x / 6 + y / 14) % 9 == 0 && (y % 14) < 9;
                const std::uint8_t shade = text ? 220 : (y < 120 ? 46 : 37);
                pixel[0] = shade;
                pixel[1] = shade;
                pixel[2] = static_cast<std::uint8_t>(shade + 4);
            }
            pixel[3] = 255;
        }
    }
    return rgba;
}

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    for (int at = 1; at + 1 < argc; ++at)
        if (std::strcmp(argv[at], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[at + 1]));

    utsname machine{};
    ::uname(&machine);
    std::printf("machine: %s %s, %u threads\n", machine.sysname, machine.machine, std::thread::hardware_concurrency());

    const std::vector<std::uint8_t> pixels = studio_like_pixels();
    std::vector<double> floors, pngs, previews, read_backs;
    std::size_t png_bytes = 0, jpeg_bytes = 0;
    // The floor and the capture take turns at going first, so neither always meets a warm cache.
    auto floor_round = [&]() {
        const auto start = Clock::now();
        std::string plain;
        const bool made = stbi_write_png_to_func(append, &plain, k_width, k_height, 4, pixels.data(), k_width * 4) != 0;
        floors.push_back(seconds_since(start));
        if (!made)
            std::printf("bench/capture: stb's encode failed\n");
        return made;
    };
    auto capture_round = [&]() {
        auto start = Clock::now();
        core::Result<std::string> png = platform::capture_png_encode(pixels, k_width, k_height);
        pngs.push_back(seconds_since(start));
        if (!png) {
            std::printf("bench/capture: %s\n", png.error().c_str());
            return false;
        }
        start = Clock::now();
        core::Result<platform::JpegPreview> preview = platform::capture_preview_jpeg(pixels, k_width, k_height);
        previews.push_back(seconds_since(start));
        start = Clock::now();
        core::Result<platform::JpegPreview> read_back = platform::capture_preview_jpeg(*png);
        read_backs.push_back(seconds_since(start));
        if (!preview || !read_back) {
            std::printf("bench/capture: %s\n", (preview ? read_back : preview).error().c_str());
            return false;
        }
        png_bytes = png->size();
        jpeg_bytes = preview->jpeg.size();
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        const bool done = round % 2 == 0 ? floor_round() && capture_round() : capture_round() && floor_round();
        if (!done)
            return 1;
    }

    const double floor = median_of(floors);
    const double png = median_of(pngs);
    const double preview = median_of(previews);
    std::printf("stb's plain PNG encode of %dx%d RGBA (floor), median CPU time of %d: %.1f ms\n", k_width, k_height,
                rounds, floor * 1000);
    std::printf("capture PNG %.1f ms (%zu bytes) + preview from its pixels %.1f ms (%zu bytes JPEG): %.1f ms\n",
                png * 1000, png_bytes, preview * 1000, jpeg_bytes, (png + preview) * 1000);
    std::printf("(the same preview read back from the PNG: %.1f ms)\n", median_of(read_backs) * 1000);
    std::printf("ratio %.2f (target at most 1.3)\n", (png + preview) / floor);
    return 0;
}
