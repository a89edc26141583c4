// Plan preparation: the refusals, the names still missing, and the filling of placeholders.
#include <gtest/gtest.h>

#include "core/plans/prepare.hpp"

using namespace corvanta::core;

namespace {
namespace prepare_test {

// Sends requests to plan_prepare and compares the whole answer: a refusal, the placeholder names
// still without a usable value, or the arguments with their text filled in. The plan is judged
// before the values, and nothing is filled while a name is missing. plan_fill is also tested
// alone, where unanswered placeholders can be seen left in the text.
Json plan_with(Json tiles) { return Json{{"name", "Nightly"}, {"tiles", std::move(tiles)}}; }

TEST(PlanPrepare, RefusesWhatIsNoPlanBeforeLookingAtValues) {
    EXPECT_EQ(plan_prepare(Json(nullptr)).dump(), R"({"ok":false,"error":"there is no plan in that request"})");
    EXPECT_EQ(plan_prepare(Json{{"values", Json::object()}}).dump(),
              R"({"ok":false,"error":"there is no plan in that request"})");
    EXPECT_EQ(plan_prepare(Json{{"plan", {{"name", "x"}, {"tiles", Json::array()}}}}).dump(),
              R"({"ok":false,"error":"a plan with no tiles would open nothing"})");
}

TEST(PlanPrepare, NamesEveryPlaceholderWithoutATextAnswer) {
    // The {{repo}} in the project never shows up as missing, because the project field is not
    // searched for placeholders.
    const Json plan = plan_with({{{"project", "{{repo}}"}, {"prompt", "Fix {{ ticket }} on {{branch}}"}},
                                 {{"project", "p"}, {"title", "{{ticket}}"}}});
    // Blank text and a number both count as no answer, so ticket stays missing in each case.
    const std::pair<Json, Json> cases[] = {
        {Json::object(), Json::array({"ticket", "branch"})},
        {Json{{"ticket", "  "}, {"branch", "b"}}, Json::array({"ticket"})},
        {Json{{"ticket", 12}, {"branch", "b"}}, Json::array({"ticket"})},
    };
    for (const auto& [values, missing] : cases)
        EXPECT_EQ(plan_prepare(Json{{"plan", plan}, {"values", values}}), (Json{{"ok", false}, {"missing", missing}}))
            << values.dump();
    // Values that are a list count as none.
    EXPECT_EQ(plan_prepare(Json{{"plan", plan}, {"values", Json::array({"x"})}}).dump(),
              R"({"ok":false,"missing":["ticket","branch"]})");
}

TEST(PlanPrepare, FillsPromptTitleBranchAndUrlOnly) {
    const Json plan = {{"name", "Nightly"},
                       {"workspace", "Night"},
                       {"tiles",
                        {{{"project", "{{repo}}"}, {"prompt", "Fix {{ ticket }} on {{branch}}"}, {"branch", "{{branch}}"},
                          {"command", "run {{ticket}}"}},
                         {{"project", "p"}, {"title", "T{{ticket}}"}, {"url", "http://x/{{ticket}}"}}}}};
    // The spaces around 7 are kept: trimming only decides whether an answer is blank, so
    // "T{{ticket}}" becomes "T 7 ".
    const Json answer = plan_prepare(Json{{"plan", plan}, {"values", {{"ticket", " 7 "}, {"branch", "fix/abc"}}}});
    // The plan's name is not passed on, and project and command keep their braces.
    EXPECT_EQ(answer.dump(),
              R"({"ok":true,"args":{"tiles":[{"project":"{{repo}}","prompt":"Fix  7  on fix/abc","branch":"fix/abc",)"
              R"("command":"run {{ticket}}"},{"project":"p","title":"T 7 ","url":"http://x/ 7 "}],"workspace":"Night"}})");
    // A plan without placeholders needs no values, and without a workspace the key is left out.
    EXPECT_EQ(plan_prepare(Json{{"plan", plan_with({{{"project", "p"}}})}}).dump(),
              R"({"ok":true,"args":{"tiles":[{"project":"p"}]}})");
}

TEST(PlanFill, LeavesWhatIsNoAnsweredNameCharacterByCharacter) {
    const Json values = {{"x", "1"}, {"n", 5}};
    struct Case {
        const char* text;
        const char* filled;
    };
    // After a failed candidate one character is copied and the search resumes at the next. In
    // "{{{x}}}" the candidate "{x" is no name, so "{" is copied, {{x}} becomes 1 and the last "}"
    // follows.
    const Case cases[] = {
        {"{{{x}}}", "{1}"},
        {"{{a {{x}}", "{{a 1"},
        {"{{two words}} {{}} {{x", "{{two words}} {{}} {{x"},
        {"{single} {{n}} {{y}}", "{single} {{n}} {{y}}"},
        {"é{{ x }}é", "é1é"},
        {"{{x}", "{{x}"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(plan_fill(test.text, values), test.filled) << test.text;
}

}  // namespace prepare_test
}  // namespace
