// Problem reports against a loopback support service: the local copy first, the ticket as sent,
// each kind of answer, the time-out, and how many copies stay on disk.
#include <sys/stat.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "host/support/support_submit.hpp"
#include "tests/integration/test_support.hpp"
#include "tests/integration/loopback_http.hpp"

using namespace corvanta;
using core::Json;
namespace fs = std::filesystem;

namespace {
namespace support_submit_test {

// Submits reports to a loopback HTTP service and checks three things together: the JSON answer,
// the request the service saw and the files in the support folder. Submitting blocks until the
// coroutine ends, with its blocking jobs posted to a small thread pool. Tests steer the outcome by
// replacing the answer function, or clear the service address so that no request goes out.
class SupportSubmit : public ::testing::Test {
protected:
    test::TempFolder temp;
    fs::path folder = temp / "data" / "support";
    boost::asio::thread_pool pool{2};
    host::BlockingRun blocking = [this](std::function<void()> job) { boost::asio::post(pool, std::move(job)); };
    // Tests assign a new function here after the service has started. The service's handler goes
    // through this member at each request, so the replacement takes effect at once.
    std::function<void(const test::HttpSeen&, test::HttpReply&)> answer = [](const test::HttpSeen&,
                                                                             test::HttpReply& reply) {
        reply.send(test::http_answer("201 Created", R"({"reference":"T-42"})"));
    };
    test::LoopbackHttp service{[this](const test::HttpSeen& seen, test::HttpReply& reply) { answer(seen, reply); }};
    // Built after the service because it needs the service's address. The six seconds given to the
    // client are what the time-out test measures, and the agent text is what the first test
    // expects in the request header.
    std::shared_ptr<host::SupportService> support = [this] {
        auto made = std::make_shared<host::SupportService>();
        made->base_address = service.base();
        made->client = host::http_client_build(std::chrono::seconds(6), "Corvanta/0.7.4");
        made->loopback_http = true;
        return made;
    }();

    // The read report is dereferenced unchecked, so a test may pass only JSON that
    // support_report_read accepts as a report, even when the submission itself is to be refused.
    Json submit(const Json& report) {
        return test::await_now(host::support_submit(support, blocking, *core::support_report_read(report), folder));
    }

    // With the error code, a missing folder gives an empty list and no exception, so tests can ask
    // before anything was kept. Directory order is unspecified, hence the sort.
    std::vector<fs::path> kept() const {
        std::vector<fs::path> paths;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// Names come in the object's own order, so comparing the list checks the order of members as well
// as their presence.
std::vector<std::string> members(const Json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items())
        names.push_back(item.key());
    return names;
}

const Json k_report{{"kind", "bug"}, {"subject", "It froze"}, {"body", "The window froze after a resize."},
                    {"email", "me@example.test"}};

TEST_F(SupportSubmit, KeepsTheReportThenSendsIt) {
    std::vector<fs::path> on_disk_when_sent;
    // The folder is listed while the request is being answered, which proves that the copy was on
    // disk before the service replied and not merely afterwards.
    answer = [&](const test::HttpSeen&, test::HttpReply& reply) {
        on_disk_when_sent = kept();
        reply.send(test::http_answer("201 Created", R"({"reference":"T-42"})"));
    };
    EXPECT_EQ(submit(k_report).dump(), R"({"ok":true,"reference":"T-42"})");
    ASSERT_EQ(service.seen().size(), 1u);
    const test::HttpSeen seen = service.seen()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/support/tickets");
    EXPECT_EQ(seen.header("user-agent"), "Corvanta/0.7.4");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    const Json ticket = Json::parse(seen.body);
    // The report's four members become seven: "os" is placed after the body, and the version and
    // platform close the ticket.
    EXPECT_EQ(members(ticket), (std::vector<std::string>{"kind", "subject", "body", "os", "email", "appVersion", "platform"}));
    EXPECT_EQ(ticket["os"], host::os_description());
    EXPECT_TRUE(ticket["os"].get<std::string>().starts_with("linux "));

    ASSERT_EQ(on_disk_when_sent.size(), 1u);
    const std::string name = on_disk_when_sent[0].filename().string();
    EXPECT_TRUE(name.starts_with("report-") && name.ends_with(".json")) << name;
    // The kept file holds the ticket as it was sent, additions included, and not the shorter
    // report from the page.
    EXPECT_EQ(Json::parse(*test::file_text(on_disk_when_sent[0])), ticket);
    struct stat info{};
    ASSERT_EQ(::stat(on_disk_when_sent[0].c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The flag does not travel itself: it adds a "logs" member between the email and the version.
    Json with_logs = k_report;
    with_logs["includeLogs"] = true;
    ASSERT_TRUE(submit(with_logs)["ok"].get<bool>());
    const Json second = Json::parse(service.seen()[1].body);
    EXPECT_EQ(members(second),
              (std::vector<std::string>{"kind", "subject", "body", "os", "email", "logs", "appVersion", "platform"}));
    EXPECT_TRUE(second["logs"].is_string());
}

TEST_F(SupportSubmit, RefusedReportsAreNeitherKeptNorSent) {
    // The first report has an address but a body of nine characters; the second has a longer body
    // and no address.
    for (const Json& report : {Json{{"body", "123456789"}, {"email", "a@b"}}, Json{{"body", "long enough text"}}}) {
        const Json answer_got = submit(report);
        EXPECT_FALSE(answer_got["ok"].get<bool>());
    }
    EXPECT_TRUE(service.seen().empty());
    EXPECT_TRUE(kept().empty());
}

// The newest copy on disk; names sort by their milliseconds, which have as many digits all day.
fs::path newest(const std::vector<fs::path>& paths) { return paths.empty() ? fs::path() : paths.back(); }

TEST_F(SupportSubmit, EveryFailureKeepsTheReportAndSaysWhere) {
    // Three error statuses, then two successes that cannot be used: a reference that is a number,
    // and a body that stops short of its announced 50 bytes.
    const std::string cases[] = {
        test::http_answer("429 Too Many Requests", R"({"error":"rate_limited"})"),
        test::http_answer("500 Internal Server Error", "oops"),
        test::http_answer("404 Not Found", "<html>Not Found</html>"),
        test::http_answer("200 OK", R"({"reference":7})"),
        "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"refer",
    };
    std::set<std::string> messages;
    for (const std::string& reply_bytes : cases) {
        answer = [&](const test::HttpSeen&, test::HttpReply& reply) { reply.send(reply_bytes); };
        const Json got = submit(k_report);
        EXPECT_FALSE(got["ok"].get<bool>()) << reply_bytes;
        messages.insert(got["message"].get<std::string>());
        EXPECT_EQ(members(got), (std::vector<std::string>{"ok", "message", "kept"})) << reply_bytes;
        EXPECT_EQ(got.value("kept", ""), newest(kept()).string()) << reply_bytes;
    }
    EXPECT_EQ(messages.size(), 4u);  // the two broken successes share "It has not been lost"
    EXPECT_TRUE(messages.contains(std::string(core::support_not_lost)));
    // Five submissions leave five files, so quick repeats must not overwrite one another.
    EXPECT_EQ(kept().size(), 5u);

    support->base_address.clear();
    const Json unsent = submit(k_report);
    EXPECT_EQ(unsent["message"], core::support_failure_answer(core::SupportSendFailure::NotConfigured)["message"]);
    EXPECT_EQ(kept().size(), 6u);
    EXPECT_EQ(unsent.value("kept", ""), newest(kept()).string());
    EXPECT_EQ(Json::parse(*test::file_text(unsent["kept"].get<std::string>()))["body"], k_report["body"]);
    // Still five requests after six submissions: without an address the report is kept but nothing
    // reaches the service.
    EXPECT_EQ(service.seen().size(), 5u);
}

TEST_F(SupportSubmit, GivesUpAfterSixSeconds) {
    // The service takes the request and leaves it unanswered, so only the client's own limit can
    // end the wait.
    answer = [](const test::HttpSeen&, test::HttpReply& reply) { reply.hold(); };
    const auto started = std::chrono::steady_clock::now();
    const Json got = submit(k_report);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Json expected = core::support_failure_answer(core::SupportSendFailure::TimedOut);
    expected["kept"] = newest(kept()).string();
    EXPECT_EQ(got, expected);
    // Half a second either side of the six-second limit: an early failure misses the lower bound,
    // a second attempt or a longer wait the upper one.
    EXPECT_GE(took, 5.5);
    EXPECT_LE(took, 6.5);
    EXPECT_EQ(kept().size(), 1u);
}

TEST_F(SupportSubmit, ACopyThatCouldNotBeWrittenIsNotNamed) {
    // A file where the folder should be: the copy cannot be made, and the answer must not claim one.
    test::file_write(folder, "in the way");
    support->base_address.clear();
    const Json got = submit(k_report);
    // Equality with the bare failure answer also proves that there is no "kept" member.
    EXPECT_EQ(got, core::support_failure_answer(core::SupportSendFailure::NotConfigured));
}

TEST_F(SupportSubmit, KeepsTheNewestTwenty) {
    // Names run from report-1001 to report-1020. Starting above 1000 gives them equal length, so
    // text order matches number order.
    for (int i = 1; i <= 20; ++i)
        test::file_write(folder / ("report-" + std::to_string(1000 + i) + ".json"), "{}");
    test::file_write(folder / "notes.txt", "not a report");
    ASSERT_TRUE(submit(k_report)["ok"].get<bool>());
    const auto paths = kept();
    // Twenty old reports and the new one make 21, so report-1001 goes and 1002 stays. The 20 left
    // plus notes.txt, which is not counted as a report, give 21 paths.
    ASSERT_EQ(paths.size(), 21u);
    EXPECT_FALSE(fs::exists(folder / "report-1001.json"));
    EXPECT_TRUE(fs::exists(folder / "report-1002.json"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

}  // namespace support_submit_test
}  // namespace
