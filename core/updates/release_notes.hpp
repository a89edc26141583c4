// The program's own release notes: sections "## <version> — <date>", a lead, and "- " entries
// with an optional bold title.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

struct ReleaseEntry {
    std::string title;
    std::string body;
    bool operator==(const ReleaseEntry&) const = default;
};

struct Release {
    std::string version;
    std::string date;
    std::string lead;
    std::vector<ReleaseEntry> entries;
    bool operator==(const Release&) const = default;
};

// In the order of the text; a heading that is not a release discards what came before it, and a
// section with nothing under it is left out.
std::vector<Release> release_notes_parse(std::string_view text);

// {"current", "known", "releases"}: `known` when a release carries exactly `current`.
Json release_notes_json(std::string_view current, const std::vector<Release>& releases);

// The first heading that would discard the sections gathered before it, with its line number
// (from 1); empty when none does. The build refuses notes where this finds one.
std::string release_notes_discarding_heading(std::string_view text);

}  // namespace corvanta::core
