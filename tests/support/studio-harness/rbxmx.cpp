// The model reader: GLib's markup parser over <roblox>, its nested <Item>s and their <Properties>.
#include "rbxmx.hpp"

#include <glib.h>

#include <cstring>
#include <memory>

namespace corvanta::studio_harness {
namespace {

// Turns model XML into a tree of ModelItem by driving GLib's push parser with three callbacks that
// share one Reader. on_start pushes one Frame for each element it accepts and on_end pops one, so
// the top frame tells what the incoming text or child element belongs to. An Item grows on
// open_items and moves to its parent's children, or to root_items, when its element closes.
// Elements in places the reader does not know become ignored frames, as does everything beneath
// them.
enum class Frame { root, item, properties, property, field, ignored };

struct Reader {
    std::vector<Frame> frames;
    std::vector<ModelItem> open_items;  // the Items being read, innermost last
    std::vector<ModelItem> root_items;

    // Valid only while a property or field frame is on top: the innermost open item then has at
    // least one property.
    ModelProperty& property() { return open_items.back().properties.back(); }
};

const char* attribute(const gchar** names, const gchar** values, const char* wanted) {
    for (; *names; ++names, ++values)
        if (std::strcmp(*names, wanted) == 0)
            return *values;
    return nullptr;
}

// Setting the error makes GLib stop, so a callback may fail without pushing a frame: no on_end
// follows to pop it.
void fail(GError** error, const std::string& text) {
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, text.c_str());
}

void on_start(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
              gpointer data, GError** error) {
    auto& reader = *static_cast<Reader*>(data);
    if (reader.frames.empty()) {
        if (std::strcmp(element, "roblox") != 0)
            return fail(error, std::string("the root element is <") + element + ">, not <roblox>");
        reader.frames.push_back(Frame::root);
        return;
    }
    const Frame parent = reader.frames.back();
    Frame frame = Frame::ignored;
    if ((parent == Frame::root || parent == Frame::item) && std::strcmp(element, "Item") == 0) {
        const char* class_name = attribute(names, values, "class");
        if (!class_name)
            return fail(error, "an <Item> has no class");
        const char* referent = attribute(names, values, "referent");
        reader.open_items.push_back({class_name, referent ? referent : "", {}, {}});
        frame = Frame::item;
    } else if (parent == Frame::item && std::strcmp(element, "Properties") == 0) {
        frame = Frame::properties;
    } else if (parent == Frame::properties) {
        const char* name = attribute(names, values, "name");
        if (!name)
            return fail(error, std::string("a <") + element + "> property has no name");
        reader.open_items.back().properties.push_back({element, name, {}, {}});
        frame = Frame::property;
    } else if (parent == Frame::property) {
        reader.property().fields.emplace_back(element, "");
        frame = Frame::field;
    }
    // Ignored elements are pushed too, so that each on_end pops the frame of its own element.
    reader.frames.push_back(frame);
}

void on_end(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    auto& reader = *static_cast<Reader*>(data);
    const Frame frame = reader.frames.back();
    reader.frames.pop_back();
    if (frame != Frame::item)
        return;
    ModelItem item = std::move(reader.open_items.back());
    // The closed item must leave the stack before the lookup below, so that back() is its parent;
    // an empty stack means it sat directly under the root.
    reader.open_items.pop_back();
    auto& siblings = reader.open_items.empty() ? reader.root_items : reader.open_items.back().children;
    siblings.push_back(std::move(item));
}

void on_text(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto& reader = *static_cast<Reader*>(data);
    if (reader.frames.empty())
        return;
    // Text is appended because it can come in pieces, around child elements or CDATA. White space
    // between the fields of a structured value therefore ends up in the property's own text.
    if (reader.frames.back() == Frame::property)
        reader.property().text.append(text, length);
    else if (reader.frames.back() == Frame::field)
        reader.property().fields.back().second.append(text, length);
}

std::string line_ends_normalised(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r') {
            out.push_back(text[at]);
            continue;
        }
        out.push_back('\n');
        // Skips the LF of a CR LF pair, which the CR has already written: "a\r\nb\rc" becomes
        // "a\nb\nc".
        if (at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
    }
    return out;
}

struct ContextFree {
    void operator()(GMarkupParseContext* context) const { g_markup_parse_context_free(context); }
};

}  // namespace

ModelParse model_parse(std::string_view text) {
    static const GMarkupParser parser{on_start, on_end, on_text, nullptr, nullptr};
    const std::string normalised = line_ends_normalised(text);
    Reader reader;
    std::unique_ptr<GMarkupParseContext, ContextFree> context(g_markup_parse_context_new(
        &parser, GMarkupParseFlags(G_MARKUP_TREAT_CDATA_AS_TEXT | G_MARKUP_PREFIX_ERROR_POSITION), &reader,
        nullptr));
    GError* error = nullptr;
    // The second call catches input that ends with elements still open. It runs only if the first
    // succeeded, so the error is set at most once.
    if (!g_markup_parse_context_parse(context.get(), normalised.data(), gssize(normalised.size()), &error) ||
        !g_markup_parse_context_end_parse(context.get(), &error)) {
        // The message is copied into the result before the GError that owns it is freed.
        ModelParse failed{false, {}, error->message};
        g_error_free(error);
        return failed;
    }
    return {true, std::move(reader.root_items), {}};
}

}  // namespace corvanta::studio_harness
