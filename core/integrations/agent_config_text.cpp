// The reading is strict where the user's file could otherwise be misread and then overwritten.
#include "core/integrations/agent_config_text.hpp"

#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

bool unicode_blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid || !unicode_space(step.code))
            return false;
        at += step.length;
    }
    return true;
}

}  // namespace

Result<Json> agent_config_parse(std::string_view bytes, const std::string& shown) {
    if (!utf8_valid(bytes))
        return fail("could not read " + shown + ": stream did not contain valid UTF-8");
    if (unicode_blank(bytes))
        return Json::object();
    const std::string not_json = shown + " is not valid JSON, so Corvanta will not rewrite it. Fix or move it and try again.";
    // The parser would skip a byte-order mark and stop at a NUL byte, neither of which JSON allows,
    // and the rewrite would drop what follows; a text nested deeper than the writer can go would be
    // read but never written back.
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos ||
        json_depth(bytes) > json_depth_limit)
        return fail(not_json);
    Json document = Json::parse(bytes, nullptr, false);
    if (document.is_discarded())
        return fail(not_json);
    if (!document.is_object())
        return fail(shown + " is not a JSON object, so Corvanta will not rewrite it.");
    return document;
}

Result<std::string> agent_config_text(const Json& document) {
    try {
        return document.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
    } catch (const Json::exception& error) {
        return fail(std::string("could not serialise the config: ") + error.what());
    }
}

}  // namespace corvanta::core
