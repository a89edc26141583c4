// Bounds read the way the command framework's derived deserializer reads the record, so a page
// sees the same reasons for a bad rectangle as for any other bad argument.
#include "core/browser/bounds.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "core/router/command_args.hpp"

namespace corvanta::core {

namespace {

constexpr std::string_view k_expected = "struct Bounds";
// The order is shared by three things: the array form's positions, the index field_of takes, and
// the order in which missing fields are reported.
constexpr std::array<std::string_view, 4> k_numbers = {"x", "y", "width", "height"};
constexpr std::size_t k_fields = 5;

Result<double> number_of(const Json& value) {
    if (!value.is_number())
        return fail(fmt::format("invalid type: {}, expected f64", json_unexpected(value)));
    return value.get<double>();
}

Result<bool> flag_of(const Json& value) {
    if (!value.is_boolean())
        return fail(fmt::format("invalid type: {}, expected a boolean", json_unexpected(value)));
    return value.get<bool>();
}

// `index` is a position in k_numbers. Any value above 2 lands on height, so callers check the
// range first.
double& field_of(Bounds& bounds, std::size_t index) {
    switch (index) {
    case 0: return bounds.x;
    case 1: return bounds.y;
    case 2: return bounds.width;
    default: return bounds.height;
    }
}

// Elements are read in order and the first problem wins: [1, "a"] is reported for the type of its
// second element, not for its length.
Result<Bounds> from_array(const Json& items) {
    Bounds bounds;
    for (std::size_t index = 0; index < k_fields; ++index) {
        // The items ran out before this index. Three items stop at index 3 with "invalid length
        // 3"; four stop at index 4, where all the numbers are in and visible keeps its default of
        // false.
        if (index == items.size()) {
            if (index == k_numbers.size())
                return bounds;  // visible may be left out
            return fail(fmt::format("invalid length {}, expected {} with {} elements", index, k_expected, k_fields));
        }
        if (index < k_numbers.size())
            field_of(bounds, index) = CORVANTA_TRY(number_of(items[index]));
        else
            bounds.visible = CORVANTA_TRY(flag_of(items[index]));
    }
    // Reached only once the first five elements were read without error, so a wrong type among
    // them is reported ahead of the excess length.
    if (items.size() > k_fields)
        return fail(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
    return bounds;
}

Result<Bounds> from_object(const Json& object, const std::optional<std::string>& duplicate) {
    // Checked before any value is read, so a repeated field is reported ahead of a wrong type or a
    // missing field. A repeated key that is not a field is passed over, as unknown keys are below.
    if (duplicate) {
        const bool known = *duplicate == "visible" ||
                           std::find(k_numbers.begin(), k_numbers.end(), *duplicate) != k_numbers.end();
        if (known)
            return fail(fmt::format("duplicate field `{}`", *duplicate));
    }
    Bounds bounds;
    // Tells a field that was left out from one given as 0, since both leave 0 in `bounds`.
    std::array<bool, 4> seen{};
    for (const auto& [key, value] : object.items()) {
        if (key == "visible") {
            bounds.visible = CORVANTA_TRY(flag_of(value));
            continue;
        }
        const auto found = std::find(k_numbers.begin(), k_numbers.end(), key);
        if (found == k_numbers.end())
            continue;
        const auto index = static_cast<std::size_t>(found - k_numbers.begin());
        field_of(bounds, index) = CORVANTA_TRY(number_of(value));
        seen[index] = true;
    }
    for (std::size_t index = 0; index < k_numbers.size(); ++index) {
        if (!seen[index])
            return fail(fmt::format("missing field `{}`", k_numbers[index]));
    }
    return bounds;
}

// Follows the text only as far as the keys of one member's object.
struct DuplicateScan {
    std::string_view member;
    // Number of objects and arrays now open: the keys of the outermost object are read at depth 1,
    // those of the member's object at depth 2.
    std::size_t depth = 0;
    bool member_next = false;  // the top-level key just read is `member`
    bool inside = false;       // reading the keys of that member's object
    std::set<std::string> keys;
    // First repeated key of the object being read; it becomes `found` only when that object
    // closes.
    std::optional<std::string> current;
    std::optional<std::string> found;

    // Any value at the top level uses up the key before it. Deeper values leave the flag alone.
    void value_seen() {
        if (depth == 1)
            member_next = false;
    }
    bool null() { return value_seen(), true; }
    bool boolean(bool) { return value_seen(), true; }
    bool number_integer(Json::number_integer_t) { return value_seen(), true; }
    bool number_unsigned(Json::number_unsigned_t) { return value_seen(), true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value_seen(), true; }
    bool string(Json::string_t&) { return value_seen(), true; }
    bool binary(Json::binary_t&) { return value_seen(), true; }
    bool start_object(std::size_t) {
        // Has to be tested before value_seen clears `member_next` and before the depth rises. The
        // key set is emptied here so that a second object under the same member is not compared
        // with the first.
        if (depth == 1 && member_next) {
            inside = true;
            keys.clear();
            current.reset();
        }
        value_seen();
        ++depth;
        return true;
    }
    bool key(Json::string_t& name) {
        // With member "b" and {"b":{"x":1,"x":2}}, "b" at depth 1 sets the flag, the first "x" at
        // depth 2 is inserted, and the second insert fails, which makes "x" the current duplicate.
        // Keys nested deeper are at depth 3 or more and are not compared.
        if (depth == 1)
            member_next = name == member;
        else if (depth == 2 && inside && !keys.insert(name).second && !current)
            current = name;
        return true;
    }
    bool end_object() {
        // Objects nested inside the member close at a greater depth, so only the member's own end
        // is taken here.
        if (depth == 2 && inside) {
            inside = false;
            found = current;  // a member given twice is read from its last text, as the parser does
        }
        --depth;
        return true;
    }
    bool start_array(std::size_t) {
        value_seen();
        ++depth;
        return true;
    }
    bool end_array() {
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

Result<Bounds> bounds_from_json(const Json& value, const std::optional<std::string>& duplicate) {
    if (value.is_array())
        return from_array(value);
    if (value.is_object())
        return from_object(value, duplicate);
    return fail(fmt::format("invalid type: {}, expected {}", json_unexpected(value), k_expected));
}

Result<Bounds> bounds_argument(const Json& arguments, std::string_view arguments_text, std::string_view key,
                               std::string_view command) {
    const CommandArgs reader(arguments, command);
    auto value = reader.required_any(key);
    if (!value)
        return fail(value.error());
    // The parsed value keeps one entry per key, so the text is parsed a second time to find a
    // repeat; that is done only for an object, the one form with keys. The bare reason that comes
    // back is then wrapped with the argument and command names.
    auto bounds = bounds_from_json(*value, value->is_object() ? json_member_duplicate_key(arguments_text, key)
                                                              : std::nullopt);
    if (!bounds)
        return fail(args_rejection(key, command, bounds.error()));
    return bounds;
}

std::optional<std::string> json_member_duplicate_key(std::string_view text, std::string_view member) {
    DuplicateScan scan{.member = member};
    // A duplicate found before a syntax error is dropped with the rest of the scan.
    if (!Json::sax_parse(text, &scan))
        return std::nullopt;
    return scan.found;
}

BrowserPlacement browser_placement(const Bounds& bounds, double zoom) {
    // Only the size is clamped. At zoom 1.5, x 10 becomes 15, while a width of 0.5 becomes 0.75
    // and is raised to 1.
    return {bounds.x * zoom, bounds.y * zoom, std::max(bounds.width * zoom, 1.0), std::max(bounds.height * zoom, 1.0)};
}

bool browser_bounds_shown(const Bounds& bounds) { return bounds.visible && bounds.width >= 1 && bounds.height >= 1; }

}  // namespace corvanta::core
