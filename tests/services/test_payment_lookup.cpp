// The payment lookup against the portal stand-in in headless Chromium: every outcome of a
// search, from a person's payment data to the page faults that end a batch.
#include <gtest/gtest.h>

#include <memory>

#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_reply.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::PortalStandIn;
using testing::scenarios;

struct Case {
    // Also becomes the last part of the GoogleTest name, so it must be non-null, unique in the
    // table and made of letters, digits and underscores only.
    const char* name;
    std::string id_number;
    std::string scenario;  // JSON; empty: the stand-in does not know the person
    LookupKind kind;
    // Empty for an answer; otherwise the exact remark, compared as a whole string.
    std::string what;  // QueryOutcome::what
    // The whole record expected, not a subset. The not_found cases still expect the person's four
    // basic fields, while the page_fault and portal_failure cases expect none, even when the fault
    // comes only with the second response.
    PersonRecord fields;
    // Wait for the portal's answers: shorter where no answer comes, longer for answers of
    // tens of megabytes on a busy machine.
    Wait::Duration response_timeout = 10s;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The basic fields without any payment data: the full expectation where no payment row is found,
// and the base that with() extends where one is.
const PersonRecord kResidentPerson = {{field::full_name, "李四"},
                                      {field::insurance_place, "本市市本级"},
                                      {field::insurance_status, "正常参保"},
                                      {field::insurance_identify, "城乡居民"}};

// Differs from the resident only in name and insured group, so a mix-up of the two shows in those
// fields.
const PersonRecord kEmployeePerson = {{field::full_name, "王五"},
                                      {field::insurance_place, "本市市本级"},
                                      {field::insurance_status, "正常参保"},
                                      {field::insurance_identify, "在职职工"}};

// Takes the base by value, so the shared constants stay unchanged. A key in both records takes its
// value from `more`: kResidentPerson with an insurance type and a payment date gives six fields,
// the four basic ones as they were.
PersonRecord with(PersonRecord fields, const PersonRecord& more) {
    for (const auto& [key, value] : more) {
        fields[key] = value;
    }
    return fields;
}

// One browser, one stand-in and one payment tab for every case: the lookup runs on the same
// tab person after person, as in a batch.
class PaymentLookup : public ::testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        standin_ = std::make_unique<PortalStandIn>();
        browser_ = std::make_unique<crawler::testing::TestBrowser>();
        portal_ = testing::test_portal(standin_->origin());
        page_ = browser_->open(portal_.base_url());
        open_query_page_from_menu(*page_, SUB_MENU_TEXT, portal_.timings, Wait());
        app_main_ = query_container(*page_, portal_.timings, Wait());
    }
    static void TearDownTestSuite() {
        app_main_.reset();
        page_.reset();
        browser_.reset();
        standin_.reset();
    }

    static inline std::unique_ptr<PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    // The common base settings. Tests that need another timeout change a copy, because a change
    // here would carry over to every later test of the suite.
    static inline PortalSettings portal_;
    // Optional because a tab and its container exist only between setup and teardown; the tests
    // dereference both without a check.
    static inline std::optional<crawler::Tab> page_;
    static inline std::optional<crawler::Element> app_main_;
};

// A page fault comes back as an ordinary outcome here, not as an exception, which is why one table
// can hold answers and failures alike.
TEST_P(PaymentLookup, GivesTheOutcomeOfTheSearch) {
    const Case& c = GetParam();
    if (!c.scenario.empty()) {
        standin_->control("scenarios", scenarios(c.id_number, c.scenario));
    }
    PortalSettings portal = portal_;
    portal.timings.response_timeout = c.response_timeout;

    const QueryOutcome outcome =
        handle_single_person(browser_->browser(), *page_, *app_main_, c.id_number, portal);

    // EXPECT rather than ASSERT, so that one run shows every part that differs, each with the
    // described outcome.
    EXPECT_EQ(outcome.kind(), c.kind) << describe(outcome);
    EXPECT_EQ(outcome.what(), c.what) << describe(outcome);
    EXPECT_EQ(outcome.fields(), c.fields) << describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PaymentLookup,
    ::testing::Values(
        Case{
            "resident_row_of_15_cells", "110101199001010011",
            R"({"kind": "resident", "name": "李四", "payment": {"paidAt": "2025-10-15 09:30:00"}})",
            LookupKind::answer, "",
            with(kResidentPerson, {{field::insurance_type, "城乡居民基本医疗保险"},
                                   {field::payment_date, "2025-10-15"}})},
        Case{
            "employee_row_of_8_cells", "110101199001010022",
            R"({"kind": "employee", "name": "王五", "payment": {"paidAt": "2025-12-01 08:00:05"}})",
            LookupKind::answer, "",
            with(kEmployeePerson, {{field::insurance_type, "职工基本医疗保险"},
                                   {field::payment_date, "2025-12-01 08:00:05"}})},
        Case{"row_of_4_cells_has_no_time", "110101199001010033",
             R"({"name": "李四", "payment": {"cells": 4}})", LookupKind::answer, "",
             with(kResidentPerson,
                  {{field::insurance_type, "城乡居民基本医疗保险"}, {field::payment_date, ""}})},
        Case{"row_of_2_cells_has_neither", "110101199001010044",
             R"({"name": "李四", "payment": {"cells": 2}})", LookupKind::answer, "",
             with(kResidentPerson, {{field::insurance_type, ""}, {field::payment_date, ""}})},
        Case{"plain_table_of_15_cells", "110101199001010055",
             R"({"name": "李四", "payment": {"form": "plain", "paidAt": "2024-02-03 04:05:06"}})",
             LookupKind::answer, "",
             with(kResidentPerson, {{field::insurance_type, "城乡居民基本医疗保险"},
                                    {field::payment_date, "2024-02-03"}})},
        Case{
            "hidden_first_pane_is_passed_over", "110101199001010066",
            R"({"name": "李四", "hiddenFirstPane": true, "payment": {"paidAt": "2025-11-11 11:11:11"}})",
            LookupKind::answer, "",
            with(kResidentPerson, {{field::insurance_type, "城乡居民基本医疗保险"},
                                   {field::payment_date, "2025-11-11"}})},
        Case{"header_row_only", "110101199001010077", R"({"name": "李四", "payment": {"rows": 0}})",
             LookupKind::not_found, "未查询到缴费信息", kResidentPerson},
        Case{"no_payment_table", "110101199001010088", R"({"name": "李四", "payment": null})",
             LookupKind::not_found, "未查询到缴费信息", kResidentPerson},
        Case{"no_visible_tab_pane", "110101199001010190",
             R"({"name": "李四", "allPanesHidden": true})", LookupKind::not_found,
             "发生异常，请重新查询或人工核对", kResidentPerson},
        Case{"data_row_without_cells", "110101199001010201",
             R"({"name": "李四", "payment": {"cells": 0}})", LookupKind::not_found,
             "未查询到缴费信息", kResidentPerson},
        Case{"unknown_person",
             "110101199001010099",
             R"({"kind": "unknown", "message": "查无此人"})",
             LookupKind::portal_failure,
             "查无此人",
             {}},
        Case{"malformed_id_number", "12345", "", LookupKind::portal_failure, "身份证号有误", {}},
        Case{
            "error_toast_after_the_search",
            "110101199001010101",
            R"({"responses": {"queryPsnBaseInfoByCertno": {"code": 1, "message": "系统繁忙，请稍后再试"}}})",
            LookupKind::portal_busy,
            "系统繁忙，请稍后再试",
            {}},
        Case{"first_response_404",
             "110101199001010112",
             R"({"responses": {"queryPsnBaseInfoByCertno": {"status": 404}}})",
             LookupKind::page_fault,
             "发生异常",
             {}},
        Case{"second_response_500",
             "110101199001010123",
             R"({"responses": {"queryUrbmiClctDetl": {"status": 500}}})",
             LookupKind::page_fault,
             "发生异常",
             {}},
        Case{"second_response_empty",
             "110101199001010134",
             R"({"responses": {"queryUrbmiClctDetl": {"body": ""}}})",
             LookupKind::page_fault,
             "发生异常",
             {}},
        // A -1 answer without a message still leaves a remark that says what happened.
        Case{"unknown_person_without_message",
             "110101199001010190",
             R"({"responses": {"queryPsnBaseInfoByCertno": {"body": "{\"code\": -1}"}}})",
             LookupKind::portal_failure,
             "门户返回查询失败（返回码 -1），未说明原因",
             {}},
        Case{"unknown_person_with_a_blank_message",
             "110101199001010245",
             R"({"responses": {"queryPsnBaseInfoByCertno": {"code": -1, "message": " \t "}}})",
             LookupKind::portal_failure,
             "门户返回查询失败（返回码 -1），未说明原因",
             {}},
        // A first answer larger than the browser keeps by default (about 24 MB and more) is
        // read in full (the browser counts a text with Chinese in it at two bytes a character).
        Case{
            "large_first_answer_is_read", "110101199001010201",
            R"({"name": "李四", "responses": {"queryPsnBaseInfoByCertno": {"padding": 26000000}}})",
            LookupKind::answer, "",
            with(kResidentPerson, {{field::insurance_type, "城乡居民基本医疗保险"},
                                   {field::payment_date, "2026-01-05"}}),
            60s},
        // One larger than the browser keeps at all fails this person only, with a remark,
        // instead of a page fault that every resumption would meet again.
        Case{"answer_too_large_for_the_browser",
             "110101199001010212",
             R"({"responses": {"queryPsnBaseInfoByCertno": {"padding": 80000000}}})",
             LookupKind::portal_failure,
             "门户的回复无法读取（内容过大），未能查询，请人工核对",
             {},
             60s},
        Case{"slow_answers_are_awaited", "110101199001010145",
             R"({"name": "李四", "responses": {"queryPsnBaseInfoByCertno": {"delayMs": 1500}}})",
             LookupKind::answer, "",
             with(kResidentPerson, {{field::insurance_type, "城乡居民基本医疗保险"},
                                    {field::payment_date, "2026-01-05"}})},
        Case{"no_second_response",
             "110101199001010156",
             R"({"responses": {"queryUrbmiClctDetl": {"noResponse": true}}})",
             LookupKind::page_fault,
             "发生异常",
             {},
             2s},
        // The search after a fault works again on the same tab.
        Case{
            "recovers_after_faults", "110101199001010167",
            R"({"kind": "employee", "name": "王五", "payment": {"cells": 15, "scheme": "职工基本医疗保险", "paidAt": "2023-03-03 03:03:03"}})",
            LookupKind::answer, "",
            with(kEmployeePerson, {{field::insurance_type, "职工基本医疗保险"},
                                   {field::payment_date, "2023-03-03"}})}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Unlike an empty second response, which gives a page_fault outcome, a first response that cannot
// be parsed leaves the lookup as an exception, so the caller gets no outcome for this person.
TEST_F(PaymentLookup, ABodyThatIsNotJsonEndsTheBatch) {
    const std::string id_number = "110101199001010178";
    standin_->control(
        "scenarios",
        scenarios(id_number, R"({"responses": {"queryPsnBaseInfoByCertno": {"body": "<html>"}}})"));
    EXPECT_THROW(handle_single_person(browser_->browser(), *page_, *app_main_, id_number, portal_),
                 PortalReplyError);
}

// The ID number appears in no other test, so the count comes from this one call; a lookup that
// quietly repeated its search would make it 2.
TEST_F(PaymentLookup, EachSearchReachesThePortalOnce) {
    const std::string id_number = "110101199001010189";
    standin_->control("scenarios", scenarios(id_number, R"({"name": "李四"})"));
    handle_single_person(browser_->browser(), *page_, *app_main_, id_number, portal_);
    EXPECT_EQ(standin_->searches("payment", id_number), 1);
}

// The details of a search that was given up arrive while the next person's search waits for
// its first answer; they must not be taken for that person's.
TEST_F(PaymentLookup, DetailsLeftFromTheSearchBeforeArePassedOver) {
    const std::string given_up = "110101199001010223";
    const std::string next = "110101199001010234";
    standin_->control(
        "scenarios",
        scenarios(given_up,
                  R"({"name": "李四", "responses": {"queryUrbmiClctDetl": {"delayMs": 2500}}})"));
    // One second is well below the 2.5 seconds by which the details are delayed, so this search
    // gives up while they are still on their way. The change is made to a copy, as the next search
    // needs the longer timeout.
    PortalSettings impatient = portal_;
    impatient.timings.response_timeout = 1s;
    const QueryOutcome first =
        handle_single_person(browser_->browser(), *page_, *app_main_, given_up, impatient);
    // ASSERT, because the rest proves something only if the first search really was given up.
    ASSERT_EQ(first.kind(), LookupKind::page_fault) << describe(first);

    // The delay keeps the second search waiting when the old details come in. They are due about
    // 2.5 seconds after the first search asked for them, some 1.5 seconds after it gave up, while
    // this person's first answer takes 2.5 seconds from its own request.
    standin_->control(
        "scenarios",
        scenarios(
            next,
            R"({"name": "李四", "responses": {"queryPsnBaseInfoByCertno": {"delayMs": 2500}}})"));
    // Uses the unchanged settings, whose timeout has to outlast the 2.5 second delay.
    const QueryOutcome outcome =
        handle_single_person(browser_->browser(), *page_, *app_main_, next, portal_);
    EXPECT_TRUE(outcome.is_answer()) << describe(outcome);
    EXPECT_EQ(outcome.fields(),
              with(kResidentPerson, {{field::insurance_type, "城乡居民基本医疗保险"},
                                     {field::payment_date, "2026-01-05"}}));
}

}  // namespace
}  // namespace tessel::services
