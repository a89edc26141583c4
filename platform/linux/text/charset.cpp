// Conversion through the C library's iconv.
#include "platform/text/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::platform {

namespace {

// Turns bytes in a named charset into UTF-8 without ever reporting failure: an empty or unknown
// name falls back to a lossy UTF-8 reading, and undecodable input becomes replacement characters.
struct IconvClose {
    void operator()(iconv_t* handle) const {
        iconv_close(*handle);
        delete handle;
    }
};

}  // namespace

std::string text_to_utf8(std::string_view bytes, std::string_view charset) {
    const std::string name = core::ascii_lowered(charset);
    if (name.empty() || name == "utf-8" || name == "utf8")
        return core::utf8_lossy(bytes);
    iconv_t opened = iconv_open("UTF-8", name.c_str());
    // iconv_open signals failure with -1, not null, so this test must precede handing the
    // descriptor to the owner that closes it.
    if (opened == reinterpret_cast<iconv_t>(-1))
        return core::utf8_lossy(bytes);
    const std::unique_ptr<iconv_t, IconvClose> handle(new iconv_t(opened));

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char block[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* write = block;
        std::size_t room = sizeof block;
        const std::size_t done = iconv(*handle, &in, &in_left, &write, &room);
        out.append(block, static_cast<std::size_t>(write - block));
        if (done != static_cast<std::size_t>(-1))
            continue;
        // The block is full, but iconv has already moved `in` and `in_left` past what it
        // converted: 10000 ASCII bytes take three passes, of 4096, 4096 and 1808.
        if (errno == E2BIG)
            continue;
        // A malformed or cut-off sequence: one replacement for its first byte, then go on.
        core::utf8_append(out, U'\uFFFD');
        ++in;
        --in_left;
        iconv(*handle, nullptr, nullptr, nullptr, nullptr);
    }
    // Null input with a real output buffer makes iconv write out anything it still holds back.
    char* write = block;
    std::size_t room = sizeof block;
    iconv(*handle, nullptr, nullptr, &write, &room);
    out.append(block, static_cast<std::size_t>(write - block));
    return out;
}

}  // namespace corvanta::platform
