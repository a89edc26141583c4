// One input for the typed-name rules of new documents, shared by the libFuzzer target and the
// unit test that replays seeds and their mutations. A name that could leave its folder aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/docs/doc_names.hpp"
#include "core/docs/markdown_path.hpp"

namespace corvanta::fuzz {

inline void doc_part_check(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.find_first_of("/\\\"*:<>?|") != std::string_view::npos)
        std::abort();
    if (part.back() == '.' || part.back() == ' ' || core::unicode_trim(part).size() != part.size())
        std::abort();
    for (std::size_t at = 0; at < part.size();) {
        const core::Utf8Step step = core::utf8_step(part, at);
        if (step.valid && (step.code < 0x20 || (step.code >= 0x7F && step.code <= 0x9F)))
            std::abort();
        at += step.length;
    }
}

inline int doc_name_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    auto plan = core::doc_name_plan(typed);
    if (!plan)
        return 0;
    if (plan->form != core::DocNamePlan::Form::BelowRoot)
        return plan->full_path.empty() ? (std::abort(), 0) : 0;
    for (const std::string& folder : plan->folders) {
        doc_part_check(folder);
        if (!core::utf8_valid(folder))
            std::abort();
    }
    // The checked name may have gained ".md"; the part before it obeys the same rules.
    if (!core::is_markdown_path(plan->file))
        std::abort();
    doc_part_check(plan->file);
    if (!core::utf8_valid(plan->file))
        std::abort();
    if (!core::doc_name_check(plan->file))
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
