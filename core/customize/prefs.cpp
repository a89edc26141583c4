// Patching the customization choices, keeping the member order the settings file shows.
#include "core/customize/prefs.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::core {

Result<Json> customize_prefs_patch(const std::optional<Json>& current, const Json& patch) {
    if (!patch.is_object())
        return fail(k_customize_not_prefs);
    // Working on a flat list of pairs, not on the Json, leaves `current` untouched and gives each
    // member a position that a removal can refill.
    std::vector<std::pair<std::string, Json>> members;
    if (current && current->is_object())
        for (const auto& [name, value] : current->items())
            members.emplace_back(name, value);
    for (const auto& member : patch.items()) {
        const std::string& name = member.key();
        const Json& value = member.value();
        // Searched afresh for each patch member, because an earlier append or removal may have
        // moved the entries.
        auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (value.is_null()) {
            if (found == members.end())
                continue;
            // With members a, b, c, d, a null for b gives a, d, c. The test keeps the last member
            // from being moved onto itself.
            if (&*found != &members.back())
                *found = std::move(members.back());
            members.pop_back();
        } else if (found != members.end()) {
            found->second = value;
        } else {
            members.emplace_back(name, value);
        }
    }
    Json object = Json::object();
    for (auto& [name, value] : members)
        object[name] = std::move(value);
    return object;
}

}  // namespace corvanta::core
