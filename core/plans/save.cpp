// Two plans whose names give the same stem share a file; the later save wins only when it is the
// same plan (same name, or resaved from that file), so a new plan never silently erases an old one.
#include "core/plans/save.hpp"

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/file_slug.hpp"
#include "core/base/json_depth.hpp"
#include "core/base/utf8.hpp"
#include "core/plans/plans.hpp"

namespace corvanta::core {

Result<PlanSaveRequest> plan_save_request(const Json& payload) {
    if (!payload.is_object() || !payload.contains("plan"))
        return fail("there is no plan in that request");
    PlanSaveRequest request;
    // A "from" that is not text is dropped rather than refused; plan_replace_check then has just
    // the two plans' names to go by.
    if (auto from = payload.find("from"); from != payload.end() && from->is_string())
        request.from = from->get<std::string>();
    request.plan = payload["plan"];
    // Checked before the name is read below, because get_ref throws when the value is not a
    // string.
    if (auto valid = plan_parse(request.plan); !valid)
        return fail(valid.error());
    auto stem = file_slug(request.plan["name"].get_ref<const std::string&>(), "-plan");
    if (!stem)
        return fail("that name has no letters or numbers in it to make a file name from");
    request.file = *stem + ".json";
    return request;
}

Result<std::string> plan_save_text(const Json& plan) {
    Json copy = plan;
    copy["apiVersion"] = plan_api_version;  // ordered: an existing key keeps its place
    // The strict handler makes dump throw on a string that is not UTF-8; caught here, that becomes
    // an ordinary failure.
    try {
        return copy.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
    } catch (const Json::exception& error) {
        return fail(fmt::format("could not be written: {}", error.what()));
    }
}

bool plan_file_name_valid(std::string_view file) {
    if (file.size() < 5 || !file.ends_with(".json"))
        return false;
    // The explicit length 4 keeps the NUL in the set; built from the literal alone, the view would
    // stop before it.
    if (file.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return false;
    return file.find("..") == std::string_view::npos;
}

std::string plan_file_refusal(std::string_view file) {
    return fmt::format("\"{}\" is not the name of a plan file", utf8_lossy(file));
}

bool plan_from_same(std::string_view from, std::string_view file) { return ascii_equal_folded(from, file); }

Result<void> plan_replace_check(std::string_view file, std::string_view existing, std::string_view name,
                                const std::optional<std::string>& from) {
    if (from && plan_from_same(*from, file))
        return {};
    // Bytes that are not UTF-8 or nest past the limit are left unparsed and count as no plan, so
    // the save may replace them.
    if (!utf8_valid(existing) || json_depth(existing) > json_depth_limit)
        return {};
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value,
    // which is tested before plan_parse sees it.
    const Json other = Json::parse(existing.begin(), existing.end(), nullptr, false);
    if (other.is_discarded() || !plan_parse(other))
        return {};
    const std::string& other_name = other["name"].get_ref<const std::string&>();
    // Names are compared exactly: over a file holding "Demo", a save of "demo" is refused unless
    // it came from that file.
    if (other_name == name)
        return {};
    return fail(fmt::format("that name makes the file {} of the plan \"{}\" — name this one differently", file,
                            other_name));
}

}  // namespace corvanta::core
