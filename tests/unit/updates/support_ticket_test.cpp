// Problem reports: what is refused before anything is sent, the ticket's members, the sentence for
// each answer of the service, and the operating system's name.
#include <set>

#include <gtest/gtest.h>

#include "core/updates/support_ticket.hpp"

using namespace corvanta::core;

namespace {
namespace support_ticket_test {

// Builds support tickets from a user's report, turns the service's replies into answers for the
// user and derives the operating system's name from os-release text. A report is first read from
// JSON, then checked and built into a ticket, and the log text comes from a callback that runs
// only once the report has passed. This helper dereferences the read result directly, so it may
// only be given values that are readable as reports.
SupportReport report_of(const Json& value) { return *support_report_read(value); }

TEST(SupportTicket, RefusesShortBodiesAndMissingAddressesBeforeAskingForLogs) {
    // Counts the calls of the log callback, so the test can prove that no refusal reached it.
    int asked = 0;
    auto logs = [&] {
        ++asked;
        return std::string("12:00:00Z INFO  t m");
    };
    // The body is measured after trimming: nine characters are refused here, and ten pass in the
    // next test.
    const auto nine = support_ticket_build(report_of({{"body", "  123456789  "}, {"email", "a@b"}, {"includeLogs", true}}),
                                           "linux X", "0.7.4", logs);
    EXPECT_EQ(nine.error(), support_refusal_body);
    // A null stands for a report without the member; blank text and a number are refused with the
    // same sentence as a missing address.
    for (const Json& email : {Json(nullptr), Json("   "), Json(5)}) {
        Json report{{"body", "long enough body"}, {"includeLogs", true}};
        if (!email.is_null())
            report["email"] = email;
        EXPECT_EQ(support_ticket_build(report_of(report), "linux X", "0.7.4", logs).error(), support_refusal_email);
    }
    EXPECT_FALSE(support_report_read(Json("text")));
    // The log text is never gathered for a refused report.
    EXPECT_EQ(asked, 0);
}

TEST(SupportTicket, MembersInOrderWithLogsOnlyWhenAsked) {
    auto no_logs = [] { return std::string(); };
    const auto ten = support_ticket_build(
        report_of({{"kind", "Bug"}, {"subject", " Crash "}, {"body", " 1234567890 "}, {"email", " a@b "}, {"x", 1}}),
        "linux Debian", "0.7.4", no_logs);
    ASSERT_TRUE(ten.ok()) << ten.error();
    // "Bug" is not a known kind and becomes "other", the texts are trimmed, the unknown member x
    // is dropped, and there is no logs member because none was asked for.
    EXPECT_EQ(ten->dump(), R"({"kind":"other","subject":"Crash","body":"1234567890","os":"linux Debian",)"
                           R"("email":"a@b","appVersion":"0.7.4","platform":"linux"})");

    const auto with_logs = support_ticket_build(
        report_of({{"kind", "billing"}, {"body", std::string(9000, 'b')}, {"email", "a@b"}, {"includeLogs", true},
                   {"subject", std::string(400, 'e') /* ASCII */}}),
        "linux Debian", "0.7.4", no_logs);
    ASSERT_TRUE(with_logs.ok());
    EXPECT_EQ((*with_logs)["kind"], "billing");
    // Long texts are cut, not refused: the body to 8000 characters and the subject to 200, each
    // with an ellipsis added after the cut.
    EXPECT_EQ((*with_logs)["body"], std::string(8000, 'b') + "…");
    EXPECT_EQ((*with_logs)["subject"], std::string(200, 'e') + "…");
    // Once logs are asked for, the member is present even when the log text is empty.
    EXPECT_EQ((*with_logs)["logs"], "");
    EXPECT_EQ(with_logs->dump().find("\"logs\"") > with_logs->dump().find("\"email\""), true);
}

TEST(SupportTicket, AnswersForEachReply) {
    const std::string lost = std::string(support_not_lost);
    struct Case {
        long status;
        std::string body;
        bool ok;
        std::string message;  // empty: any sentence but these
    };
    // A success status counts only with a JSON object whose reference is a string; anything else
    // gets the sentence that the report is not lost. On a refusal the service's own message is
    // passed on when it has text.
    const Case cases[] = {
        {201, R"({"reference":"T-17"})", true, "T-17"},
        {200, R"({"reference":17})", false, lost},
        {200, "<html>ok</html>", false, lost},
        {200, R"(["T-17"])", false, lost},
        {400, R"({"error":"bad","message":"Your subject is too long."})", false, "Your subject is too long."},
        {400, R"({"error":"bad","message":""})", false, lost},
    };
    for (const auto& item : cases) {
        const Json answer = support_reply_answer(item.status, item.body);
        EXPECT_EQ(answer["ok"], item.ok) << item.body;
        // A success carries its text in reference, a failure in message, so the member to compare
        // depends on the row.
        EXPECT_EQ(answer[item.ok ? "reference" : "message"], item.message) << item.body;
    }
    // Different troubles get different sentences.
    const std::string server = support_reply_answer(500, R"({"error":"x"})")["message"];
    const std::string busy = support_reply_answer(429, "<html>slow down</html>")["message"];
    const std::string limited = support_reply_answer(400, R"({"error":"rate_limited"})")["message"];
    const std::string between = support_reply_answer(413, R"({"error":"too_big"})")["message"];
    const std::string other = support_reply_answer(404, "<html>Not Found</html>")["message"];
    const std::string own_default = support_reply_answer(400, R"({"error":"bad","message":5})")["message"];
    // With a JSON error from the service, status 429 gets the same sentence as the rate_limited
    // code.
    EXPECT_EQ(support_reply_answer(429, R"({"error":"x"})")["message"], limited);
    // With an HTML body the 429 is treated like any other foreign reply, here the same as an HTML
    // 404.
    EXPECT_EQ(busy, other);
    // A set drops duplicates, so six entries prove that all six sentences differ; busy is left out
    // because it equals other.
    const std::set<std::string> distinct{server, limited, between, other, own_default, lost};
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(support_failure_answer(SupportSendFailure::TimedOut)["ok"], false);
}

TEST(OsDescription, PrettyNameOfOsRelease) {
    EXPECT_EQ(os_description("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
              "linux Debian GNU/Linux 12 (bookworm)");
    // Single quotes are removed and the double quotes inside them stay; in the double-quoted value
    // below, backslash escapes are undone.
    EXPECT_EQ(os_description("PRETTY_NAME='Arch \"rolling\"'\n"), "linux Arch \"rolling\"");
    EXPECT_EQ(os_description("PRETTY_NAME=\"A \\\"quoted\\\" name\"\n"), "linux A \"quoted\" name");
    EXPECT_EQ(os_description("PRETTY_NAME=Plain\n"), "linux Plain");
    EXPECT_EQ(os_description("ID=debian\n"), "linux Linux");
    // A name that is not valid UTF-8 falls back to "Linux", just like a missing entry or a missing
    // file.
    EXPECT_EQ(os_description("PRETTY_NAME=\"\xFF\"\n"), "linux Linux");
    EXPECT_EQ(os_description(std::nullopt), "linux Linux");
}

}  // namespace support_ticket_test
}  // namespace
