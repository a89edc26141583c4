// A plan opens only with every placeholder answered, so no session ever starts with the literal
// braces in its prompt. The refusal uses the listing's scan; the filling walks the text itself.
#include "core/plans/prepare.hpp"

#include <array>

#include "core/base/utf8.hpp"
#include "core/plans/plans.hpp"

namespace corvanta::core {

namespace {

constexpr std::array<std::string_view, 4> k_filled_keys = {"prompt", "title", "branch", "url"};

// An answer counts when it is text that is not blank.
bool answered(const Json& values, const std::string& name) {
    auto found = values.find(name);
    return found != values.end() && found->is_string() && !unicode_trim(found->get_ref<const std::string&>()).empty();
}

Json failure(std::string_view error) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["error"] = std::string(error);
    return answer;
}

}  // namespace

// Braces are ASCII and never part of a multi-byte character, so a walk over bytes meets every
// opening and closing pair that a walk over characters meets, at the same places.
std::string plan_fill(std::string_view text, const Json& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (at + 3 < text.size() && text[at] == '{' && text[at + 1] == '{') {
            const std::size_t close = text.find("}}", at + 2);
            if (close != std::string_view::npos) {
                const std::string name(unicode_trim(text.substr(at + 2, close - at - 2)));
                auto value = values.is_object() ? values.find(name) : values.end();
                if (plan_field_name(name) && value != values.end() && value->is_string()) {
                    out += value->get_ref<const std::string&>();
                    at = close + 2;
                    continue;
                }
            }
        }
        out += text[at];
        ++at;
    }
    return out;
}

Json plan_prepare(const Json& payload) {
    if (!payload.is_object() || !payload.contains("plan"))
        return failure("there is no plan in that request");
    const Json& plan = payload["plan"];
    if (auto valid = plan_parse(plan); !valid)
        return failure(valid.error());

    const Json* given = payload.contains("values") ? &payload["values"] : nullptr;
    const Json values = given != nullptr && given->is_object() ? *given : Json::object();

    Json missing = Json::array();
    for (const std::string& name : plan_fields(plan))
        if (!answered(values, name))
            missing.push_back(name);
    if (!missing.empty()) {
        Json answer = Json::object();
        answer["ok"] = false;
        answer["missing"] = std::move(missing);
        return answer;
    }

    Json tiles = plan["tiles"];
    for (Json& tile : tiles) {
        if (!tile.is_object())
            continue;
        for (std::string_view key : k_filled_keys) {
            auto found = tile.find(key);
            if (found != tile.end() && found->is_string())
                *found = plan_fill(found->get_ref<const std::string&>(), values);
        }
    }
    Json args = Json::object();
    args["tiles"] = std::move(tiles);
    if (plan.contains("workspace"))
        args["workspace"] = plan["workspace"];
    if (plan.contains("columns"))
        args["columns"] = plan["columns"];
    Json answer = Json::object();
    answer["ok"] = true;
    answer["args"] = std::move(args);
    return answer;
}

}  // namespace corvanta::core
