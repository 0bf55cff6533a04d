// Which of the portal's answers decide a search, for both lookups, on the portal stand-in in
// headless Chromium: pages that ask for their answers in another order or only for the last
// one, and late answers to the search before (asked for before this search's click, come after
// it), which must not be taken for this search's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_api.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::PortalStandIn;
using Json = nlohmann::json;

enum class Lookup { payment, unit };

// What the stand-in logs of one API call: its name and the status it was answered with
// (nothing while it is held).
using Call = std::pair<std::string, std::optional<int>>;

constexpr auto kBound = std::chrono::seconds(20);

const PersonRecord kPaymentPerson = {{field::full_name, "李四"},
                                     {field::insurance_place, "本市市本级"},
                                     {field::insurance_status, "正常参保"},
                                     {field::insurance_identify, "城乡居民"},
                                     {field::insurance_type, "城乡居民基本医疗保险"},
                                     {field::payment_date, "2026-01-05"}};

// One browser and one stand-in for the file; each test opens a tab of its own on a query page
// of the shape it sets, and looks persons up there one after the other, as a batch does.
class AnswerOrder : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        standin_ = std::make_unique<PortalStandIn>();
        browser_ = std::make_unique<crawler::testing::TestBrowser>();
        portal_ = testing::test_portal(standin_->origin());
    }
    static void TearDownTestSuite() {
        browser_.reset();
        standin_.reset();
    }
    void SetUp() override { standin_->control("reset", "{}"); }
    void TearDown() override { crawler::close_tab(tab_); }

    // A new tab with the query page of `lookup` in the shape `shape`: the payment page opened
    // through the menu; for the unit lookup the portal's home, from which it finds its page.
    void open(Lookup lookup, const std::string& shape) {
        lookup_ = lookup;
        const std::string page = lookup == Lookup::payment ? "payment" : "personal";
        standin_->control("settings", R"({"pages": {")" + page + "\": " + shape + "}}");
        tab_ = browser_->open(portal_.base_url());
        if (lookup == Lookup::payment) {
            open_query_page_from_menu(*tab_, SUB_MENU_TEXT, portal_.timings, Wait());
            app_main_ = query_container(*tab_, portal_.timings, Wait());
        }
    }

    QueryOutcome look_up(const std::string& id_number, const PortalSettings& portal) const {
        if (lookup_ == Lookup::payment) {
            return handle_single_person(browser_->browser(), *tab_, *app_main_, id_number, portal);
        }
        return handle_search_personal_info(browser_->browser(), *tab_, id_number, portal);
    }

    // The calls the stand-in has taken in for `id_number`, in order.
    static std::vector<Call> calls_of(const std::string& id_number) {
        std::vector<Call> calls;
        for (const Json& request : Json::parse(standin_->query("requests"))) {
            if (request.value("certno", "") == id_number) {
                const Json& status = request["status"];
                calls.emplace_back(
                    request.value("api", ""),
                    status.is_number() ? std::optional<int>(status.get<int>()) : std::nullopt);
            }
        }
        return calls;
    }

    // Waits, bounded, until the stand-in has taken in `count` calls for `id_number`.
    static std::vector<Call> await_calls(const std::string& id_number, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        auto calls = calls_of(id_number);
        while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            calls = calls_of(id_number);
        }
        return calls;
    }

    // Waits, bounded, until the stand-in holds a call of `api` for `id_number`.
    static bool await_held_call(const std::string& api, const std::string& id_number) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto calls = calls_of(id_number);
            if (std::find(calls.begin(), calls.end(), Call{api, std::nullopt}) != calls.end()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static void answer_held(const std::string& api, const std::string& id_number) {
        standin_->control("answer", Json{{"api", api}, {"certno", id_number}}.dump());
    }

    // Has the stand-in answer the held call of `api` for `id_number`, and waits, bounded, until
    // the page has received the answer (the page's own record of finished requests). The
    // browser reports a response before the page can have it, so the lookup's capture has it
    // queued by then.
    bool answer_late(const std::string& api, const std::string& id_number,
                     const std::string& path) const {
        crawler::testing::evaluate(*tab_, "performance.clearResourceTimings()");
        answer_held(api, id_number);
        const std::string received =
            "performance.getEntriesByType('resource').some(e => "
            "new URL(e.name).pathname === '" +
            path + "')";
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (crawler::testing::evaluate(*tab_, received) != "true") {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static inline std::unique_ptr<PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    static inline PortalSettings portal_;
    Lookup lookup_ = Lookup::payment;
    std::optional<crawler::Tab> tab_;
    std::optional<crawler::Element> app_main_;
};

std::vector<Call> sorted(std::vector<Call> calls) {
    std::sort(calls.begin(), calls.end());
    return calls;
}

std::string held_responses(const std::vector<std::string>& apis) {
    Json responses = Json::object();
    for (const std::string& api : apis) {
        responses[api] = {{"noResponse", true}};
    }
    return responses.dump();
}

struct OrderCase {
    const char* name;
    Lookup lookup;
    const char* shape;              // the query page's shape
    bool shown_before;              // the person was searched on the page once before
    std::string person;             // scenario fields of the person, without "responses"
    std::vector<std::string> held;  // calls of the search that the stand-in holds
    std::vector<Call> calls;        // the search's calls as the stand-in takes them in, sorted
    QueryOutcome expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswersInAnotherOrder : public AnswerOrder,
                              public ::testing::WithParamInterface<OrderCase> {};

// The answer that ends the wait decides, whether or not the ones that usually come before it
// came: no person waits out the whole response time for answers the page does not ask for.
TEST_P(AnswersInAnotherOrder, StillDecideTheSearch) {
    const OrderCase& c = GetParam();
    const std::string id_number = "110101199001010311";
    open(c.lookup, c.shape);
    if (c.shown_before) {
        standin_->control("scenarios", testing::scenarios(id_number, "{" + c.person + "}"));
        const QueryOutcome before = look_up(id_number, portal_);
        ASSERT_TRUE(before.is_answer()) << describe(before);
    }
    const std::size_t calls_before = calls_of(id_number).size();
    standin_->control("scenarios",
                      testing::scenarios(id_number, "{" + c.person + R"(, "responses": )" +
                                                        held_responses(c.held) + "}"));

    const QueryOutcome outcome = look_up(id_number, portal_);

    EXPECT_TRUE(outcome == c.expected)
        << describe(outcome) << " instead of " << describe(c.expected);
    const auto calls = await_calls(id_number, calls_before + c.calls.size());
    EXPECT_EQ(sorted({calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()}),
              c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswersInAnotherOrder,
    ::testing::Values(
        // The page has the person's details and asks only for the treatment status.
        OrderCase{"unit_page_asks_only_for_the_third",
                  Lookup::unit,
                  R"({"keepsDetails": true})",
                  true,
                  R"("unit": {"name": "留存单位"})",
                  {},
                  {{"getPerMedTreatInfo", 200}},
                  QueryOutcome::answer({{field::payment_unit, "留存单位"}})},
        // The page asks for all three at once and the third comes first: the wait ends with
        // it, and the page is read as it is then, before the insurance list came.
        OrderCase{"unit_third_before_the_first_two",
                  Lookup::unit,
                  R"({"callsAtOnce": true})",
                  false,
                  R"("unit": {"name": "后到单位"})",
                  {"queryPsnBasInfo", "queryInsPsnList"},
                  {{"getPerMedTreatInfo", 200},
                   {"queryInsPsnList", std::nullopt},
                   {"queryPsnBasInfo", std::nullopt}},
                  QueryOutcome::not_found(NotFound::unit)},
        // The page has the person's block and asks for the person and the payment details
        // together; the details come while the first answer is still out.
        OrderCase{"payment_details_before_the_first_answer",
                  Lookup::payment,
                  R"({"keepsDetails": true})",
                  true,
                  R"("name": "李四")",
                  {"queryPsnBaseInfoByCertno"},
                  {{"queryPsnBaseInfoByCertno", std::nullopt}, {"queryUrbmiClctDetl", 200}},
                  QueryOutcome::answer(kPaymentPerson)}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct LateCase {
    const char* name;
    Lookup lookup;
    const char* late_api;     // the earlier search's call that is answered late
    const char* late_path;    // its address path
    const char* late_answer;  // what the late answer holds, as fields of a scenario response
    const char* held_api;     // the current search's call held until the late answer came
    // After the late answer, the held call is answered; otherwise it stays held, so that only
    // the late answer could end the wait.
    bool held_answered;
    QueryOutcome expected;  // the current person's outcome
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class LateAnswers : public AnswerOrder, public ::testing::WithParamInterface<LateCase> {};

// The earlier search gave up waiting (a page fault); its answer comes while the next person's
// search waits, at the point of that search that the case names. It does not end the wait:
// with the current search's answer held, the wait runs out; once that answer comes, the
// current search's own answers decide.
TEST_P(LateAnswers, ArePassedOver) {
    const LateCase& c = GetParam();
    const std::string earlier = "110101199001010322";
    const std::string current = "110101199001010333";
    open(c.lookup, "{}");
    std::string late_response = R"({"noResponse": true)";
    if (*c.late_answer != '\0') {
        late_response += std::string(", ") + c.late_answer;
    }
    standin_->control(
        "scenarios",
        Json{{earlier,
              Json::parse(R"({"name": "张三", "unit": {"name": "甲单位"}, "responses": {")" +
                          std::string(c.late_api) + "\": " + late_response + "}}}")},
             {current, Json::parse(R"({"name": "李四", "unit": {"name": "乙单位"}, "responses": )" +
                                   held_responses({c.held_api}) + "}")}}
            .dump());
    PortalSettings impatient = portal_;
    impatient.timings.response_timeout = 1s;
    const QueryOutcome given_up = look_up(earlier, impatient);
    ASSERT_EQ(given_up.kind(), LookupKind::page_fault) << describe(given_up);
    ASSERT_TRUE(await_held_call(c.late_api, earlier));

    auto lookup = std::async(std::launch::async, [&] { return look_up(current, portal_); });
    // Once the current search's call is held, its click has been made.
    const bool current_held = await_held_call(c.held_api, current);
    const bool still_waiting =
        current_held && lookup.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    const bool late_received = still_waiting && answer_late(c.late_api, earlier, c.late_path);
    if (late_received && c.held_answered) {
        answer_held(c.held_api, current);
    }
    const QueryOutcome outcome = lookup.get();
    ASSERT_TRUE(current_held);
    ASSERT_TRUE(still_waiting) << "the search ended before the late answer came: "
                               << describe(outcome);
    ASSERT_TRUE(late_received);

    EXPECT_TRUE(outcome == c.expected)
        << describe(outcome) << " instead of " << describe(c.expected);
}

const QueryOutcome kWaitRanOut = QueryOutcome::page_fault();
const QueryOutcome kCurrentUnit = QueryOutcome::answer({{field::payment_unit, "乙单位"}});

// A late answer that failed would also make the payment page raise an error toast, which the
// payment lookup reads after its wait as the person's answer; the late payment details here pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateAnswers,
    ::testing::Values(
        LateCase{"payment_details_before_the_first_answer", Lookup::payment, "queryUrbmiClctDetl",
                 RESIDENT_PAYMENT_DETAIL_PATH, "", "queryPsnBaseInfoByCertno", false, kWaitRanOut},
        LateCase{"payment_details_after_the_first_answer", Lookup::payment, "queryUrbmiClctDetl",
                 RESIDENT_PAYMENT_DETAIL_PATH, "", "queryUrbmiClctDetl", false, kWaitRanOut},
        LateCase{"payment_details_then_the_current_answers", Lookup::payment, "queryUrbmiClctDetl",
                 RESIDENT_PAYMENT_DETAIL_PATH, "", "queryPsnBaseInfoByCertno", true,
                 QueryOutcome::answer(kPaymentPerson)},
        LateCase{"unit_third_before_the_first_answer", Lookup::unit, "getPerMedTreatInfo",
                 UNIT_TREATMENT_INFO_PATH, "", "queryPsnBasInfo", false, kWaitRanOut},
        LateCase{"unit_third_after_the_first_two", Lookup::unit, "getPerMedTreatInfo",
                 UNIT_TREATMENT_INFO_PATH, "", "getPerMedTreatInfo", false, kWaitRanOut},
        LateCase{"unit_refusal_then_the_current_third", Lookup::unit, "getPerMedTreatInfo",
                 UNIT_TREATMENT_INFO_PATH, R"("code": 1, "message": "上一人的待遇查询失败")",
                 "getPerMedTreatInfo", true, kCurrentUnit}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
