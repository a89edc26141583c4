// Buckets become days, today's projects and the current five-hour window. Dates come from the caller's
// LocalDateOf for each bucket hour, so a week that crosses a change of summer time keeps its days.
#include "core/usage/usage_report.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/floor_div.hpp"
#include "core/usage/prices.hpp"
#include "core/usage/transcript_line.hpp"
#include "core/usage/usage_totals.hpp"

namespace corvanta::core {

namespace {

// Builds the report from a flat list of hour buckets. usage_aggregate lists the buckets by file
// label and sorts them by hour, and the later steps rely on that ascending order. It then adds
// them to day rows and to today's projects, finds where the latest five-hour window starts,
// collects the models without a price and assembles the JSON. Dates are compared as day numbers:
// day_number makes them from the caller's local dates, and date_of_day turns them back for the
// output.
constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t day_ms = 86'400'000;

// One model's bucket in one hour of one file. The pointers borrow from the UsageFiles passed in,
// which must not change while entries exist.
struct UsageEntry {
    const std::string* key;
    const UsageBucket* bucket;
    const std::string* label;
    const TranscriptState* file;
    std::int64_t hour;
};

// A damaged index can hold any 64-bit hour; its instant saturates instead of overflowing.
std::int64_t hour_start_ms(std::int64_t hour) {
    // Division truncates toward zero, so both limits times hour_ms still fit and only hours beyond
    // them need a fixed result.
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max() / hour_ms;
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min() / hour_ms;
    if (hour > top)
        return std::numeric_limits<std::int64_t>::max();
    if (hour < bottom)
        return std::numeric_limits<std::int64_t>::min();
    return hour * hour_ms;
}

// Proleptic Gregorian day numbers, so day rows step by calendar day rather than by 24 hours, which
// would skip or repeat a date next to a change of summer time.
std::int64_t day_number(const CivilDate& date) { return days_from_civil(date.year, date.month, date.day); }

CivilDate date_of_day(std::int64_t days) {
    // Counting from 1 March of year 0 puts the leap day at the end of a counted year. Day 0 gives
    // z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year 369 +
    // 1600 + 1 = 1970. The final 1 is needed because January and February belong to the counted
    // year before.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = floor_div(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}


std::string last_segment(std::string_view text, std::string_view separators) {
    // Trailing separators are skipped first: in "/srv/app/" `end` is 7 and `start` is 4, which
    // leaves "app". Text that is empty or only separators gives an empty string.
    const auto end = text.find_last_not_of(separators);
    if (end == std::string_view::npos)
        return {};
    const auto start = text.find_last_of(separators, end);
    return std::string(text.substr(start == std::string_view::npos ? 0 : start + 1,
                                   end - (start == std::string_view::npos ? 0 : start + 1) + 1));
}

// A name already in `into` is overwritten, so the window and today objects must not use a member
// name that usage_totals_json writes.
void append_members(Json& into, const Json& from) {
    for (const auto& [name, value] : from.items())
        into[name] = value;
}

struct ProjectUsage {
    std::string folder;
    UsageTotals totals;
};

}  // namespace

std::string usage_date_text(const CivilDate& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string usage_project_display(std::string_view project, std::string_view folder) {
    // Both slashes split, whatever the platform. Folder "/srv/my-app" gives "my-app"; without a
    // folder, project "-srv-my-app" gives just "app".
    auto name = last_segment(folder, "\\/");
    if (name.empty())
        name = last_segment(project, "-");
    return name;
}

Json usage_aggregate(const UsageFiles& files, std::int64_t days, bool scanning, std::int64_t now_ms,
                     const LocalDateOf& local_date) {
    // At least one row must exist, since today's totals are read from day_rows.back().
    days = std::max<std::int64_t>(days, 1);
    // Not negative from here on, so the plain divisions of `now` round down.
    const std::int64_t now = std::max<std::int64_t>(now_ms, 0);
    const std::int64_t now_hour = now / hour_ms;
    const std::int64_t today = day_number(local_date(now));

    // Files by label, so that equal hours list their models in the same order on every run.
    std::vector<const std::pair<const std::string, TranscriptState>*> ordered;
    ordered.reserve(files.size());
    for (const auto& file : files)
        ordered.push_back(&file);
    std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    std::vector<UsageEntry> entries;
    for (const auto* file : ordered)
        for (const auto& [hour, models] : file->second.hours)
            for (const auto& [key, bucket] : models)
                entries.push_back({&key, &bucket, &file->first, &file->second, hour});
    // Stable, so that entries of one hour keep the label and model order in which they were
    // listed.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const UsageEntry& a, const UsageEntry& b) { return a.hour < b.hour; });

    // With today at 20000 and 7 days, the first day is 19994 in row 0 and today is row 6.
    const std::int64_t first_day = today - (days - 1);
    std::vector<UsageTotals> day_rows(static_cast<std::size_t>(days));
    std::set<std::string_view> sessions;
    std::map<std::string_view, ProjectUsage> projects;

    // The local date is asked once per hour: entries of one hour are adjacent after the sort.
    std::int64_t dated_hour = 0;
    std::int64_t entry_day = 0;
    bool dated = false;
    for (const auto& entry : entries) {
        if (!dated || entry.hour != dated_hour) {
            entry_day = day_number(local_date(hour_start_ms(entry.hour)));
            dated_hour = entry.hour;
            dated = true;
        }
        // A bucket counts whole for the local date on which its hour starts. Dates outside the
        // range, future ones included, are left out, which also keeps the index inside day_rows.
        if (entry_day >= first_day && entry_day <= today)
            usage_add(day_rows[static_cast<std::size_t>(entry_day - first_day)], *entry.key, *entry.bucket);
        if (entry_day == today) {
            sessions.insert(*entry.label);
            auto [found, created] = projects.try_emplace(entry.file->project);
            auto& project = found->second;
            // The first non-empty folder among the project's entries of today stays.
            if (created || project.folder.empty())
                project.folder = entry.file->cwd;
            usage_add(project.totals, *entry.key, *entry.bucket);
        }
    }

    Json window = Json::object();
    UsageTotals window_totals;
    bool active = false;
    // Start hour of the latest window. The first entry opens one, and an entry five or more hours
    // after that start opens the next: hours 100, 102, 105, 109 and 111 open windows at 100, 105
    // and 111.
    std::int64_t candidate = 0;
    // Hours ascend, so the difference is never negative; unsigned keeps it exact for any two hours.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (i == 0 || static_cast<std::uint64_t>(entries[i].hour) - static_cast<std::uint64_t>(candidate) >=
                          static_cast<std::uint64_t>(USAGE_WINDOW_HOURS))
            candidate = entries[i].hour;
    // A window opened at hour 111 is active through hour 115 and over at 116.
    if (!entries.empty() && candidate > now_hour - USAGE_WINDOW_HOURS)
        active = true;
    std::int64_t start_s = 0;
    std::int64_t ends_s = 0;
    std::int64_t remaining_s = 0;
    if (active) {
        // No entry lies five or more hours after the last opening, so the window is everything
        // from there on.
        for (const auto& entry : entries)
            if (entry.hour >= candidate)
                usage_add(window_totals, *entry.key, *entry.bucket);
        // An active window starts at most five hours before now, so only a future one can saturate.
        const std::int64_t start = hour_start_ms(candidate);
        const std::int64_t length_ms = USAGE_WINDOW_HOURS * hour_ms;
        const std::int64_t end =
            start > std::numeric_limits<std::int64_t>::max() - length_ms ? std::numeric_limits<std::int64_t>::max()
                                                                         : start + length_ms;
        start_s = start / 1000;
        ends_s = end / 1000;
        // Opened at hour 111 and seen halfway through hour 113, the window has 2.5 hours left,
        // which gives 9000.
        remaining_s = std::max<std::int64_t>((end - now) / 1000, 0);
    }
    // Without an active window the members are the same, with start, ends and remaining at 0 and
    // empty totals.
    window["active"] = active;
    window["start"] = start_s;
    window["ends"] = ends_s;
    window["remaining"] = remaining_s;
    window["length"] = USAGE_WINDOW_HOURS * 3600;
    append_members(window, usage_totals_json(window_totals));

    Json unknown = Json::array();
    std::set<std::string, std::less<>> unknown_seen;
    // Covers the entries of every day, not only the days shown. Two keys with the same label are
    // listed once, at their earliest hour.
    for (const auto& entry : entries) {
        const auto parts = model_key_split(*entry.key);
        if (model_price(parts.name, parts.fast))
            continue;
        auto label = model_label(*entry.key);
        if (unknown_seen.insert(label).second)
            unknown.push_back(std::move(label));
    }

    Json today_json = Json::object();
    today_json["date"] = usage_date_text(date_of_day(today));
    // A session here is a transcript label with a bucket dated today.
    today_json["sessions"] = static_cast<std::int64_t>(sessions.size());
    today_json["projects"] = static_cast<std::int64_t>(projects.size());
    append_members(today_json, usage_totals_json(day_rows.back()));

    Json day_list = Json::array();
    // Oldest day first; a day without usage still gets its row of zeros.
    for (std::int64_t i = 0; i < days; ++i) {
        const auto& totals = day_rows[static_cast<std::size_t>(i)];
        Json row = Json::object();
        row["date"] = usage_date_text(date_of_day(first_day + i));
        row["total"] = usage_number(usage_totals_sum(totals));
        row["cost"] = usage_number(usage_cost_round(totals.cost));
        day_list.push_back(std::move(row));
    }

    struct TopRow {
        std::string name;
        double total;
        double cost;
    };
    std::vector<TopRow> top_rows;
    // Today's projects only. Rows are kept apart by project, so two of them may show the same
    // display name.
    for (const auto& [name, project] : projects)
        top_rows.push_back({usage_project_display(name, project.folder), usage_totals_sum(project.totals),
                            usage_cost_round(project.totals.cost)});
    // Equal totals keep the project order of the map.
    std::stable_sort(top_rows.begin(), top_rows.end(), [](const TopRow& a, const TopRow& b) {
        return usage_larger_total(a.total, b.total);
    });
    Json top = Json::array();
    for (std::size_t i = 0; i < top_rows.size() && i < 5; ++i) {
        Json row = Json::object();
        row["project"] = top_rows[i].name;
        row["total"] = usage_number(top_rows[i].total);
        row["cost"] = usage_number(top_rows[i].cost);
        top.push_back(std::move(row));
    }

    Json report = Json::object();
    report["available"] = true;
    report["scanning"] = scanning;
    report["now"] = now / 1000;
    report["window"] = std::move(window);
    report["today"] = std::move(today_json);
    report["days"] = std::move(day_list);
    report["top"] = std::move(top);
    report["unknownModels"] = std::move(unknown);
    return report;
}

}  // namespace corvanta::core
