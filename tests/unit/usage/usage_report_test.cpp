// The usage report at fixed clocks: the five-hour window, days in real time zones, today's projects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/usage/usage_report.hpp"

namespace {
namespace usage_report_test {

using corvanta::core::CivilDate;
using corvanta::core::Json;
using corvanta::core::LocalDateOf;
using corvanta::core::TranscriptState;
using corvanta::core::usage_aggregate;
using corvanta::core::usage_date_text;
using corvanta::core::usage_project_display;
using corvanta::core::UsageBucket;
using corvanta::core::UsageFiles;

constexpr std::int64_t hour_ms = 3'600'000;

// The zone's rules from tzdata through localtime_r, as the application reads them; the zone is
// checked at a known instant so that a missing zone file fails loudly instead of reading as UTC.
class Zone {
public:
    Zone(const char* name, std::time_t probe, long probe_offset) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", name, 1);
        tzset();
        std::tm out{};
        localtime_r(&probe, &out);
        EXPECT_EQ(out.tm_gmtoff, probe_offset) << name << " is not installed";
    }
    ~Zone() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

    static CivilDate date_of(std::int64_t ms) {
        std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
        std::tm out{};
        localtime_r(&seconds, &out);
        return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday};
    }

private:
    std::optional<std::string> m_old;
};

CivilDate utc_date_of(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm out{};
    gmtime_r(&seconds, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday};
}

TranscriptState transcript(std::string project, std::string cwd,
                           std::vector<std::tuple<std::int64_t, std::string, UsageBucket>> buckets) {
    TranscriptState state;
    state.project = std::move(project);
    state.cwd = std::move(cwd);
    for (auto& [hour, key, bucket] : buckets)
        state.hours[hour][key] = bucket;
    return state;
}

// Compared as text: member order and "1500.0" against 1500 are part of the answer.
void expect_json(const Json& actual, const char* expected) {
    EXPECT_EQ(actual.dump(2), Json::parse(expected).dump(2));
}

TEST(UsageReport, GoldenReportInKolkata) {
    const Zone zone("Asia/Kolkata", 1'749'546'900, 19'800);
    // 2025-06-10T09:15:00Z, 14:45 in Kolkata.
    const std::int64_t now = 1'749'546'900'000;
    const std::int64_t may21_10z = 485'506;
    const std::int64_t jun09_18z = 485'970;  // 23:30 local on 9 June: the whole hour counts to the 9th
    const std::int64_t jun09_19z = 485'971;  // 00:30 local on the 10th
    const std::int64_t jun10_07z = 485'983;
    const std::int64_t jun10_08z = 485'984;

    UsageFiles files;
    files["C--work-app/5b1e.jsonl"] =
        transcript("C--work-app", "/home/ana/src/corvanta",
                   {{jun09_18z, "claude-opus-4-8!fast", {1000, 200, 0, 0, 0, 1}},
                    {jun09_19z, "claude-opus-4-8!fast", {500, 100, 0, 0, 0, 1}},
                    {jun10_07z, "claude-sonnet-4-5-20250929", {2000, 500, 800, 0, 4000, 2}}});
    files["C--work-app/subagents/agent-2.jsonl"] =
        transcript("C--work-app", "", {{jun10_08z, "claude-haiku-4-5", {300, 100, 0, 0, 0, 1}}});
    files["srv-api/abc.jsonl"] = transcript(
        "srv-api", "", {{may21_10z, "gpt-x", {5, 5, 0, 0, 0, 1}}, {jun10_08z, "claude-opus-4-1", {10000, 1000, 0, 0, 0, 1}}});
    files["old/idle.jsonl"] = transcript("old", "", {});

    // Costs: fast opus 10/50, sonnet 3/15, haiku 1/5; opus-4-1 and gpt-x have no price.
    //   9 June 18Z fast:   1000 × 1e-5 + 200 × 5e-5                               = 0.02
    //  10 June 19Z fast:    500 × 1e-5 + 100 × 5e-5                               = 0.01
    //  10 June 07Z sonnet: 800 × 3e-6 × 1.25 + 500 × 1.5e-5 + 2000 × 3e-6 + 4000 × 3e-7 = 0.0177
    //  10 June 08Z haiku:   300 × 1e-6 + 100 × 5e-6                               = 0.0008
    // The window opens at 07Z (13 hours after 19Z) and ends at 12Z: 2 h 45 min left.
    expect_json(usage_aggregate(files, 3, true, now, Zone::date_of), R"j({
      "available": true, "scanning": true, "now": 1749546900,
      "window": {"active": true, "start": 1749538800, "ends": 1749556800, "remaining": 9900, "length": 18000,
        "input": 12300.0, "output": 1600.0, "cacheWrite": 800.0, "cacheRead": 4000.0, "total": 18700.0,
        "calls": 4.0, "cost": 0.0185, "costKnown": false,
        "models": [{"model": "claude-opus-4-1", "total": 11000.0, "cost": null},
                   {"model": "claude-sonnet-4-5-20250929", "total": 7300.0, "cost": 0.0177},
                   {"model": "claude-haiku-4-5", "total": 400.0, "cost": 0.0008}]},
      "today": {"date": "2025-06-10", "sessions": 3, "projects": 2,
        "input": 12800.0, "output": 1700.0, "cacheWrite": 800.0, "cacheRead": 4000.0, "total": 19300.0,
        "calls": 5.0, "cost": 0.0285, "costKnown": false,
        "models": [{"model": "claude-opus-4-1", "total": 11000.0, "cost": null},
                   {"model": "claude-sonnet-4-5-20250929", "total": 7300.0, "cost": 0.0177},
                   {"model": "claude-opus-4-8 (fast)", "total": 600.0, "cost": 0.01},
                   {"model": "claude-haiku-4-5", "total": 400.0, "cost": 0.0008}]},
      "days": [{"date": "2025-06-08", "total": 0.0, "cost": 0.0},
               {"date": "2025-06-09", "total": 1200.0, "cost": 0.02},
               {"date": "2025-06-10", "total": 19300.0, "cost": 0.0285}],
      "top": [{"project": "api", "total": 11000.0, "cost": 0.0},
              {"project": "corvanta", "total": 8300.0, "cost": 0.0285}],
      "unknownModels": ["gpt-x", "claude-opus-4-1"]
    })j");
}

TEST(UsageReport, EmptyStoreGivesZerosAndOneRowPerDay) {
    // 2025-06-10T09:15:00Z
    expect_json(usage_aggregate({}, 2, false, 1'749'546'900'000, utc_date_of), R"j({
      "available": true, "scanning": false, "now": 1749546900,
      "window": {"active": false, "start": 0, "ends": 0, "remaining": 0, "length": 18000,
        "input": 0.0, "output": 0.0, "cacheWrite": 0.0, "cacheRead": 0.0, "total": 0.0, "calls": 0.0,
        "cost": 0.0, "costKnown": true, "models": []},
      "today": {"date": "2025-06-10", "sessions": 0, "projects": 0,
        "input": 0.0, "output": 0.0, "cacheWrite": 0.0, "cacheRead": 0.0, "total": 0.0, "calls": 0.0,
        "cost": 0.0, "costKnown": true, "models": []},
      "days": [{"date": "2025-06-09", "total": 0.0, "cost": 0.0}, {"date": "2025-06-10", "total": 0.0, "cost": 0.0}],
      "top": [], "unknownModels": []
    })j");
}

TEST(UsageReport, WindowOpensWithTheFirstUsageAfterThePreviousWindow) {
    UsageFiles files;
    files["p/a.jsonl"] = transcript("p", "", {{100, "claude-opus-5", {1, 0, 0, 0, 0, 1}},
                                              {102, "claude-opus-5", {2, 0, 0, 0, 0, 1}},
                                              {104, "claude-opus-5", {4, 0, 0, 0, 0, 1}}});
    // Another file, so the window gathers across files.
    files["q/b.jsonl"] = transcript("q", "", {{106, "claude-opus-5", {8, 0, 0, 0, 0, 1}}});

    struct Case {
        std::int64_t now_ms;
        bool active;
        std::int64_t start;
        std::int64_t remaining;
        double input;
    };
    const Case cases[] = {
        // 106 is 6 hours after 100 and opens the window; the gap before it plays no part.
        {110 * hour_ms, true, 106 * 3600, 3600, 8},
        {110 * hour_ms + 3'599'999, true, 106 * 3600, 0, 8},  // 0.001 s left truncates to 0
        {111 * hour_ms, false, 0, 0, 0},
        {106 * hour_ms + 16'200'000, true, 106 * 3600, 1800, 8},  // 4.5 hours in
        // A clock behind the newest usage: active, with more than the window's length left.
        {104 * hour_ms, true, 106 * 3600, 25'200, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now_ms);
        const Json window = usage_aggregate(files, 1, false, c.now_ms, utc_date_of)["window"];
        EXPECT_EQ(window["active"], c.active);
        EXPECT_EQ(window["start"], c.start);
        EXPECT_EQ(window["remaining"], c.remaining);
        EXPECT_EQ(window["input"], c.input);
        if (c.active)
            EXPECT_EQ(window["ends"].get<std::int64_t>() - window["start"].get<std::int64_t>(), 18000);
        else
            EXPECT_EQ(window["ends"], 0);
    }
}

TEST(UsageReport, DaysFollowTheCalendarAcrossSummerTimeInBerlin) {
    // Probe: 2024-07-01T00:00Z is in summer time, +2 h.
    const Zone zone("Europe/Berlin", 1'719'792'000, 7200);
    UsageFiles files;
    files["p/spring.jsonl"] = transcript("p", "", {
                                                      {475'510, "claude-opus-5", {1, 0, 0, 0, 0, 1}},    // 30 Mar 22Z, 23:00 CET
                                                      {475'511, "claude-opus-5", {10, 0, 0, 0, 0, 1}},   // 30 Mar 23Z, 00:00 CET on the 31st
                                                      {475'534, "claude-opus-5", {100, 0, 0, 0, 0, 1}},  // 31 Mar 22Z, 00:00 CEST on 1 April
                                                  });
    files["p/autumn.jsonl"] = transcript("p", "", {
                                                      {480'549, "claude-opus-5", {1, 0, 0, 0, 0, 1}},    // 26 Oct 21Z, 23:00 CEST
                                                      {480'550, "claude-opus-5", {10, 0, 0, 0, 0, 1}},   // 26 Oct 22Z, 00:00 CEST on the 27th
                                                      {480'574, "claude-opus-5", {100, 0, 0, 0, 0, 1}},  // 27 Oct 22Z, 23:00 CET on the 27th
                                                  });
    struct Case {
        const char* when;
        std::int64_t now_ms;
        std::int64_t days;
        std::vector<std::pair<std::string, double>> rows;
    };
    const std::vector<Case> cases = {
        // 1 April 00:30 CEST, the day after clocks went forward: 24 hours back is still 30 March.
        {"spring",
         1'711'924'200'000,
         4,
         {{"2024-03-29", 0}, {"2024-03-30", 1}, {"2024-03-31", 10}, {"2024-04-01", 100}}},
        // 27 October 23:30 CET, the 25-hour day: 24 hours back is still the 27th.
        {"autumn", 1'730'068'200'000, 2, {{"2024-10-26", 1}, {"2024-10-27", 110}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const Json report = usage_aggregate(files, c.days, false, c.now_ms, Zone::date_of);
        ASSERT_EQ(report["days"].size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(report["days"][i]["date"], c.rows[i].first);
            EXPECT_EQ(report["days"][i]["total"], c.rows[i].second);
        }
        EXPECT_EQ(report["today"]["date"], c.rows.back().first);
        EXPECT_EQ(report["today"]["total"], c.rows.back().second);
    }
}

TEST(UsageReport, TopKeepsTheFiveProjectsThatUsedMostToday) {
    const std::int64_t now = 1'749'546'900'000;  // 2025-06-10T09:15Z
    const std::int64_t hour = now / hour_ms;
    UsageFiles files;
    const std::pair<const char*, double> usage[] = {{"p-one", 50}, {"p-two", 40}, {"p-three", 30},
                                                    {"p-four", 20}, {"p-five", 10}, {"p-six", 10}};
    for (const auto& [project, tokens] : usage)
        files[std::string(project) + "/s.jsonl"] =
            transcript(project, "", {{hour, "claude-opus-5", {tokens, 0, 0, 0, 0, 1}}});
    // Yesterday's usage is no part of today's ranking.
    files["p-seven/s.jsonl"] = transcript("p-seven", "", {{hour - 24, "claude-opus-5", {99, 0, 0, 0, 0, 1}}});

    const Json report = usage_aggregate(files, 1, false, now, utc_date_of);
    std::vector<std::string> names;
    for (const auto& row : report["top"])
        names.push_back(row["project"]);
    // Equal totals keep project order: "p-five" < "p-six", so "six" is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(report["today"]["projects"], 6);
    EXPECT_EQ(report["today"]["sessions"], 6);
}

TEST(UsageReport, ProjectTakesTheFirstWorkingFolderSeenToday) {
    const std::int64_t now = 1'749'546'900'000;
    const std::int64_t hour = now / hour_ms;
    UsageFiles files;
    // The earlier file has no cwd; the later one names the folder.
    files["C--work-app/a.jsonl"] = transcript("C--work-app", "", {{hour - 2, "claude-opus-5", {1, 0, 0, 0, 0, 1}}});
    files["C--work-app/b.jsonl"] =
        transcript("C--work-app", "/srv/checkout/", {{hour - 1, "claude-opus-5", {1, 0, 0, 0, 0, 1}}});
    files["C--work-app/c.jsonl"] =
        transcript("C--work-app", "/srv/other", {{hour, "claude-opus-5", {1, 0, 0, 0, 0, 1}}});
    const Json report = usage_aggregate(files, 1, false, now, utc_date_of);
    ASSERT_EQ(report["top"].size(), 1U);
    EXPECT_EQ(report["top"][0]["project"], "checkout");
    EXPECT_EQ(report["top"][0]["total"], 3.0);
}

TEST(UsageReport, UnpricedModelsOfAnyAgeAreListedOnceInOrderOfFirstUse) {
    const std::int64_t now = 1'749'546'900'000;
    const std::int64_t hour = now / hour_ms;
    UsageFiles files;
    files["p/a.jsonl"] = transcript("p", "", {{hour - 20 * 24, "claude-opus-4-1!fast", {1, 0, 0, 0, 0, 1}},
                                              {hour - 3, "<synthetic>", {0, 0, 0, 0, 0, 1}},
                                              {hour, "claude-opus-4-1!fast", {1, 0, 0, 0, 0, 1}},
                                              {hour, "claude-opus-5", {1, 0, 0, 0, 0, 1}}});
    const Json report = usage_aggregate(files, 7, false, now, utc_date_of);
    EXPECT_EQ(report["unknownModels"], Json::parse(R"j(["claude-opus-4-1 (fast)", "<synthetic>"])j"));
    EXPECT_EQ(report["days"].size(), 7U);
}

TEST(UsageReport, ClockBeforeNineteenSeventyReadsAsZero) {
    const Json report = usage_aggregate({}, 0, false, -5'000, utc_date_of);
    EXPECT_EQ(report["now"], 0);
    EXPECT_EQ(report["today"]["date"], "1970-01-01");
    EXPECT_EQ(report["days"].size(), 1U);
}

TEST(UsageReport, HoursAtTheEndsOfTheRangeStayOutOfEveryDay) {
    // Such hours come only from a damaged index file.
    const std::int64_t now = 1'749'546'900'000;
    UsageFiles files;
    files["p/a.jsonl"] = transcript("p", "", {{std::numeric_limits<std::int64_t>::min(), "claude-opus-5", {1, 0, 0, 0, 0, 1}},
                                              {std::numeric_limits<std::int64_t>::max(), "claude-opus-5", {2, 0, 0, 0, 0, 1}},
                                              {now / hour_ms, "claude-opus-5", {4, 0, 0, 0, 0, 1}}});
    const Json report = usage_aggregate(files, 2, false, now, utc_date_of);
    EXPECT_EQ(report["today"]["input"], 4.0);
    EXPECT_EQ(report["days"][0]["total"], 0.0);
    // The far-future hour opens the last window; its times saturate rather than wrap.
    EXPECT_EQ(report["window"]["input"], 2.0);
    EXPECT_EQ(report["window"]["ends"], std::numeric_limits<std::int64_t>::max() / 1000);
    EXPECT_GT(report["window"]["remaining"].get<std::int64_t>(), 0);
}

TEST(UsageProjectDisplay, LastSegmentOfTheFolderElseOfTheName) {
    struct Case {
        const char* project;
        const char* folder;
        const char* shown;
    };
    const Case cases[] = {
        {"x", "C:\\work\\app\\", "app"},
        {"x", "/home/ana/src/corvanta", "corvanta"},
        {"x", "C:\\work/mixed", "mixed"},
        {"C--work-app", "", "app"},
        {"C--work-app", "\\/", "app"},  // only separators
        {"C--work-app-", "", "app"},
        {"---", "", ""},
        {"plain", "", "plain"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usage_project_display(c.project, c.folder), c.shown) << c.project << " " << c.folder;
}

TEST(UsageDateText, ZeroPaddedFields) {
    EXPECT_EQ(usage_date_text({2025, 3, 7}), "2025-03-07");
    EXPECT_EQ(usage_date_text({987, 12, 31}), "0987-12-31");
}

}  // namespace usage_report_test
}  // namespace
