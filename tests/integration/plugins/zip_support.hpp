// Zip archives made by the tests themselves, in memory, with libzip; and the header edits that
// make the archives no honest writer makes (a size that lies, a NUL in a name).
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::test {

// Builds a zip archive in a string from a list of items, then lets a test falsify it by patching
// bytes. zip_build has libzip write into a memory buffer and copies the finished buffer out. The
// two setters go through zip_headers_of, which finds an entry's headers by signature and name, and
// they write in place, so the string's length and the offsets inside it stay as libzip wrote them.
// Once a name is changed, a later call has to look for the changed name.
struct ZipItem {
    enum class Kind { File, Folder, Link, Encrypted };
    std::string name;
    std::string bytes;
    Kind kind = Kind::File;
};

inline ZipItem zip_item(std::string name, std::string bytes) { return {std::move(name), std::move(bytes)}; }

inline std::string zip_build(const std::vector<ZipItem>& items) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's hold on the source; this extra reference keeps the buffer
    // alive so that the finished bytes can be read afterwards.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open_from_source failed");
    for (const auto& item : items) {
        if (item.kind == ZipItem::Kind::Folder) {
            zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The last 0 tells libzip not to free the data. It keeps the pointer and reads it while
        // closing, so `items` must stay unchanged until zip_close returns.
        zip_source_t* data = zip_source_buffer(archive, item.bytes.data(), item.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, item.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("zip_file_add failed: " + std::string(zip_strerror(archive)));
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        // For a Unix entry the file mode sits in the high 16 bits: S_IFLNK | 0777 is 0xA1FF,
        // stored as 0xA1FF0000.
        if (item.kind == ZipItem::Kind::Link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        if (item.kind == ZipItem::Kind::Encrypted &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("this libzip cannot encrypt");
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    std::string bytes;
    zip_source_open(target);
    zip_stat_t stat;
    zip_source_stat(target, &stat);
    bytes.resize(stat.size);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

inline std::uint32_t read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Zip numbers are little-endian, so the highest byte goes first: 50 4B 03 04 reads as
    // 0x04034b50. The unsigned cast keeps a byte such as 0xFF from spreading its sign over the
    // others.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

inline std::uint16_t read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline void write32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Calls `edit(header offset, name offset)` for the local and the central header of the entry.
template <typename Edit>
void zip_headers_of(std::string& bytes, std::string_view name, Edit edit) {
    // 46 bytes is the fixed part of a central header. Requiring them keeps the length field in
    // range and name_at within the string, past which substr would throw.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        const std::uint32_t signature = read32(bytes, at);
        std::size_t name_at = 0;
        std::size_t length_at = 0;
        if (signature == 0x04034b50) {
            name_at = at + 30;
            length_at = at + 26;
        } else if (signature == 0x02014b50) {
            name_at = at + 46;
            length_at = at + 28;
        } else {
            continue;
        }
        // Signature bytes can also turn up inside packed data, so the name has to match too. The
        // third argument is true for a central header, whose fields lie at other offsets.
        if (read16(bytes, length_at) == name.size() && std::string_view(bytes).substr(name_at, name.size()) == name)
            edit(at, name_at, signature == 0x02014b50);
    }
}

// The uncompressed size both headers declare for the entry.
inline void zip_declared_size_set(std::string& bytes, std::string_view name, std::uint32_t size) {
    zip_headers_of(bytes, name, [&](std::size_t at, std::size_t, bool central) {
        write32(bytes, at + (central ? 24 : 22), size);
    });
}

// The byte at `offset` of the entry's name, in both headers.
inline void zip_name_byte_set(std::string& bytes, std::string_view name, std::size_t offset, char byte) {
    zip_headers_of(bytes, name, [&](std::size_t, std::size_t name_at, bool) { bytes[name_at + offset] = byte; });
}

}  // namespace corvanta::test
