// The wrapper gives the record a developer-tools evaluation would, so the reading of the result
// is the same whichever engine ran it.
#include "core/browser/page_text.hpp"

#include <fmt/format.h>

namespace corvanta::core {

namespace {

// `length` is taken before the cut, so a caller can tell that the text was shortened. The 20000 is
// written out here, so a change to k_page_text_limit has to be repeated in this string.
constexpr const char* k_expression =
    "(() => { const t = document.body ? document.body.innerText : ''; "
    "return { text: t.slice(0, 20000), length: t.length }; })()";

// Returns a pointer into `object`, usable only while that value lives and is unchanged. A value
// that is not an object gives null, so lookups can be chained without checking its type first.
const Json* member_of(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* text_of(const Json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string page_text_script() {
    // Doubled braces are fmt's escape for single ones; the expression goes in as an argument, so
    // its own braces stay single. The inner try is there because describing a thrown value can
    // throw as well, in which case the record carries no description.
    return fmt::format(
        "(() => {{ try {{ return {{ result: {{ type: 'object', value: {} }} }}; }} catch (error) {{ "
        "let description; "
        "try {{ description = error instanceof Error ? String(error) : (typeof error === 'object' && error !== null "
        "? (error.constructor && error.constructor.name) || 'Object' : undefined); }} catch (_) {{}} "
        "return {{ exceptionDetails: {{ text: 'Uncaught', "
        "exception: typeof description === 'string' ? {{ description }} : {{}} }} }}; }} }})()",
        k_expression);
}

Result<Json> page_text_answer(std::string_view result_json) {
    // Parsing without exceptions: bad text gives a discarded value, which is tested next.
    const Json record = Json::parse(result_json, nullptr, false);
    if (record.is_discarded())
        return fail("that page answered with nothing");
    // Looked at before the result, so a record holding both counts as a failure. The message uses
    // the exception's description, then the record's text, then a fixed phrase.
    if (const Json* details = member_of(record, "exceptionDetails")) {
        const Json* exception = member_of(*details, "exception");
        if (const std::string* description = text_of(exception ? member_of(*exception, "description") : nullptr))
            return fail(page_text_thrown(*description));
        if (const std::string* text = text_of(member_of(*details, "text")))
            return fail(page_text_thrown(*text));
        return fail(page_text_thrown("it threw"));
    }
    // These defaults stand when parts are missing or of the wrong type, so {} is answered with
    // empty text and length 0, not with an error.
    std::string text;
    std::uint64_t length = 0;
    const Json* result = member_of(record, "result");
    if (const Json* value = result ? member_of(*result, "value") : nullptr) {
        if (const std::string* found = text_of(member_of(*value, "text")))
            text = *found;
        // A negative or fractional length is passed over and leaves 0.
        if (const Json* count = member_of(*value, "length"); count && count->is_number_unsigned())
            length = count->get<std::uint64_t>();
        else if (count && count->is_number_integer() && count->get<std::int64_t>() >= 0)
            length = static_cast<std::uint64_t>(count->get<std::int64_t>());
    }
    return Json{{"text", std::move(text)}, {"length", length}};
}

std::string page_text_thrown(std::string_view description) {
    return fmt::format("that page could not be read: {}", description);
}

}  // namespace corvanta::core
