// PNG files made by hand for the reader's tests: any header, stored or repeating compressed data,
// so that kinds a capture never is (16-bit, grey, RGB) and lying headers can be written.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta::test {

inline std::uint32_t png_crc(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : bytes)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

inline std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk;
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    chunk += body;
    put_u32(chunk, png_crc(body));
    return chunk;
}

inline std::string png_ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                            bool interlaced = false) {
    std::string data;
    put_u32(data, width);
    put_u32(data, height);
    data += static_cast<char>(bit_depth);
    data += static_cast<char>(colour_type);
    data += std::string(2, '\0');
    data += static_cast<char>(interlaced ? 1 : 0);
    return png_chunk("IHDR", data);
}

inline std::uint32_t adler32(std::string_view bytes) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream of stored blocks.
inline std::string zlib_stored(std::string_view raw) {
    std::string out = "\x78\x01";
    std::size_t at = 0;
    do {
        const std::size_t take = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + take == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(take & 0xFF);
        out += static_cast<char>(take >> 8);
        out += static_cast<char>(~take & 0xFF);
        out += static_cast<char>((~take >> 8) & 0xFF);
        out += raw.substr(at, take);
        at += take;
    } while (at < raw.size());
    put_u32(out, adler32(raw));
    return out;
}

// A zlib stream of one block of fixed Huffman codes: the bytes of `literals`, then `copies` runs
// of 258 bytes at the distance of `distance_code` (0 is one byte back; 30 and 31 are no distance
// at all). 13 bits for each run, so a few hundred kilobytes stand for gigabytes. Its checksum is
// not filled in.
inline std::string zlib_fixed(std::string_view literals, std::size_t copies, unsigned distance_code) {
    std::string out = "\x78\x01";
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](std::uint32_t value, int length) {
        bits |= value << count;
        count += length;
        while (count >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    // Huffman codes are sent from their top bit down; everything else from the low bit up.
    auto put_code = [&](std::uint32_t code, int length) {
        for (int bit = length - 1; bit >= 0; --bit)
            put((code >> bit) & 1, 1);
    };
    put(1, 1);  // the last block
    put(1, 2);  // fixed Huffman codes
    for (unsigned char literal : literals) {
        if (literal < 144)
            put_code(0x30 + literal, 8);
        else
            put_code(0x190 + (literal - 144), 9);
    }
    for (std::size_t i = 0; i < copies; ++i) {
        put_code(0xC5, 8);             // length 258 (code 285)
        put_code(distance_code, 5);
    }
    put_code(0, 7);  // end of block (code 256)
    if (count > 0)
        out += static_cast<char>(bits & 0xFF);
    put_u32(out, 0);
    return out;
}

// Inflates to a zero byte and then `repeats` runs of 258 more zeros.
inline std::string zlib_repeating(std::size_t repeats) { return zlib_fixed(std::string_view("\0", 1), repeats, 0); }

inline std::string png_file(std::string_view ihdr, std::string_view idat_zlib) {
    std::string file = "\x89PNG\r\n\x1A\n";
    file += ihdr;
    file += png_chunk("IDAT", idat_zlib);
    file += png_chunk("IEND", "");
    return file;
}

// Rows of `bytes_per_row` bytes, each behind filter byte 0, all `value`.
inline std::string png_rows(std::uint32_t height, std::size_t bytes_per_row, char value) {
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        raw += std::string(bytes_per_row, value);
    }
    return raw;
}

// The seven passes of an interlaced RGBA picture of one colour, each row behind filter byte 0.
inline std::string png_interlaced_rows(std::uint32_t width, std::uint32_t height, std::string_view pixel) {
    const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::string raw;
    for (const auto& pass : passes) {
        const std::uint32_t columns = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
        const std::uint32_t rows = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
        if (columns == 0)
            continue;
        for (std::uint32_t row = 0; row < rows; ++row) {
            raw += '\0';
            for (std::uint32_t column = 0; column < columns; ++column)
                raw += pixel;
        }
    }
    return raw;
}

}  // namespace corvanta::test
