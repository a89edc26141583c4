// stb's PNG reader built for PNG alone: the bytes come from files a caller names, so no other
// format's decoder is ever reachable from them. Its dimension limit backs our own header check.
#include "platform/linux/capture/stb.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The reader's allocations on this thread, bounded for the one read in progress.
thread_local std::size_t t_allocation_cap = 0;

// Zero-filled: this reader takes an invalid distance code of a damaged stream as a copy from
// where it is writing, which would otherwise turn whatever the heap held into pixels.
void* bounded_malloc(std::size_t size) { return size > t_allocation_cap ? nullptr : std::calloc(1, size); }

void* bounded_realloc(void* block, std::size_t old_size, std::size_t size) {
    if (size > t_allocation_cap)
        return nullptr;
    void* grown = std::realloc(block, size);
    if (grown && size > old_size)
        std::memset(static_cast<char*>(grown) + old_size, 0, size - old_size);
    return grown;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 8192
#define STBI_MALLOC(size) bounded_malloc(size)
#define STBI_REALLOC_SIZED(block, old_size, size) bounded_realloc(block, old_size, size)
#define STBI_FREE(block) std::free(block)
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace corvanta::platform::stb {

namespace {

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

std::optional<std::string> png_write(const std::uint8_t* rgba, int width, int height) {
    std::string png;
    if (stbi_write_png_to_func(append, &png, width, height, 4, rgba, width * 4) == 0)
        return std::nullopt;
    return png;
}

std::optional<Pixels> png_read(std::string_view png, std::size_t allocation_cap, std::string& error) {
    int width = 0, height = 0, channels = 0;
    t_allocation_cap = allocation_cap;
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                                                    static_cast<int>(png.size()), &width, &height,
                                                                    &channels, 4));
    t_allocation_cap = 0;
    if (!pixels) {
        // The reader names an unknown chunk by its four bytes, which may be anything, even NULs.
        const char* reason = stbi_failure_reason();
        error.clear();
        for (const char* at = reason; at && *at; ++at)
            error += *at >= 0x20 && *at < 0x7F ? *at : '?';
        if (error.empty())
            error = "Corrupt PNG";
        return std::nullopt;
    }
    Pixels read;
    read.width = width;
    read.height = height;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    read.rgba.assign(pixels.get(), pixels.get() + size);
    return read;
}

std::optional<std::string> jpeg_write(const std::uint8_t* rgb, int width, int height, int quality) {
    std::string jpeg;
    if (stbi_write_jpg_to_func(append, &jpeg, width, height, 3, rgb, quality) == 0)
        return std::nullopt;
    return jpeg;
}

}  // namespace corvanta::platform::stb
