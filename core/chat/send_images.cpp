// Images are checked before anything is looked up or written, so a bad one never half-sends a turn.
#include "core/chat/send_images.hpp"

namespace corvanta::core {

namespace {

// Reads attached images from loosely typed JSON in two steps: image_read replaces whatever is
// missing or of the wrong kind with a default, and chat_images_read then judges only the size. An
// element without usable data therefore surfaces as the too-small error.
ChatImage image_read(const Json& element) {
    ChatImage image{std::string(), "image/png"};
    if (!element.is_object())
        return image;
    if (const auto base64 = element.find("base64"); base64 != element.end() && base64->is_string())
        image.base64 = base64->get<std::string>();
    if (const auto media_type = element.find("mediaType"); media_type != element.end() && media_type->is_string())
        image.media_type = media_type->get<std::string>();
    return image;
}

}  // namespace

Result<std::vector<ChatImage>> chat_images_read(const std::optional<Json>& images) {
    std::vector<ChatImage> read;
    if (!images || !images->is_array())
        return read;
    read.reserve(images->size());
    for (const auto& element : *images) {
        ChatImage image = image_read(element);
        // At 344 and 5,600,000 bytes an image passes; at 343 or 5,600,001 the call fails and the
        // images read so far are dropped.
        if (image.base64.size() < chat_image_min_base64)
            return fail(std::string(chat_image_small_text));
        if (image.base64.size() > chat_image_max_base64)
            return fail(std::string(chat_image_large_text));
        read.push_back(std::move(image));
    }
    return read;
}

}  // namespace corvanta::core
