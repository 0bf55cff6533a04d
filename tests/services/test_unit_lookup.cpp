// The insurance-unit lookup against the portal stand-in in headless Chromium: the unit tab
// finds its own way to the personal insurance information page, and every outcome of a search.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::PortalStandIn;
using testing::scenarios;

class UnitLookupTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        standin_ = std::make_unique<PortalStandIn>();
        browser_ = std::make_unique<crawler::testing::TestBrowser>();
        portal_ = testing::test_portal(standin_->origin());
        unit_tab_ = browser_->open(portal_.base_url());
    }
    // Reverse order of creation: the tab goes before its browser, and the browser before the
    // server its pages come from.
    static void TearDownTestSuite() {
        unit_tab_.reset();
        browser_.reset();
        standin_.reset();
    }
    void SetUp() override { standin_->control("reset", "{}"); }

    // The portal wants a login, and the unit tab shows its login page.
    static void show_login_page() {
        standin_->control("login", R"({"required": true, "loggedIn": false})");
        unit_tab_->navigate(portal_.base_url());
        ASSERT_TRUE(crawler::wait_for_element(*unit_tab_, "账号登录", 200ms, 25));
    }

    // An empty scenario sends nothing, while "{}" is still sent for the id number. The shared
    // portal_ is used as it stands, so tests that need other timings call
    // handle_search_personal_info directly.
    QueryOutcome look_up(const std::string& id_number, const std::string& scenario) {
        if (!scenario.empty()) {
            standin_->control("scenarios", scenarios(id_number, scenario));
        }
        return handle_search_personal_info(browser_->browser(), *unit_tab_, id_number, portal_);
    }

    static inline std::unique_ptr<PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    static inline PortalSettings portal_;
    static inline std::optional<crawler::Tab> unit_tab_;
};

TEST_F(UnitLookupTest, FirstCallFindsThePageLaterCallsStayOnIt) {
    const QueryOutcome first =
        look_up("110101199001010011", R"({"unit": {"name": "幸福街道社区"}})");
    EXPECT_TRUE(first.is_answer()) << describe(first);
    EXPECT_EQ(first.fields(), (PersonRecord{{field::payment_unit, "幸福街道社区"}}));
    // The menu toggle was clicked once, on the way from the welcome view; a second trip
    // through the menu would fold the menu again.
    const std::string toggle = "document.querySelector('.hamburger').getAttribute('class')";
    EXPECT_EQ(crawler::testing::evaluate(*unit_tab_, toggle), "hamburger is-active");

    const QueryOutcome second = look_up("110101199001010022", R"({"unit": {"name": "青禾公司"}})");
    EXPECT_EQ(second.fields(), (PersonRecord{{field::payment_unit, "青禾公司"}}));
    EXPECT_EQ(crawler::testing::evaluate(*unit_tab_, toggle), "hamburger is-active");
    EXPECT_EQ(standin_->searches("unit", "110101199001010022"), 1);
}

struct Case {
    const char* name;
    std::string scenario;
    LookupKind kind;
    std::string what;  // QueryOutcome::what
    PersonRecord fields;
};

// googletest finds this by argument-dependent lookup and prints the case's name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface rather than TestWithParam, because the fixture already derives from Test and
// a second Test base would clash.
class UnitOutcomes : public UnitLookupTest, public ::testing::WithParamInterface<Case> {};

TEST_P(UnitOutcomes, GivesTheOutcomeOfTheSearch) {
    const Case& c = GetParam();
    const QueryOutcome outcome = look_up("110101199001010099", c.scenario);
    EXPECT_EQ(outcome.kind(), c.kind) << describe(outcome);
    EXPECT_EQ(outcome.what(), c.what) << describe(outcome);
    EXPECT_EQ(outcome.fields(), c.fields) << describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnitOutcomes,
    ::testing::Values(
        Case{"unit_read",
             R"({"unit": {"name": "某社区居民委员会"}})",
             LookupKind::answer,
             "",
             {{field::payment_unit, "某社区居民委员会"}}},
        Case{"empty_unit_cell",
             R"({"unit": {"name": ""}})",
             LookupKind::answer,
             "",
             {{field::payment_unit, ""}}},
        Case{"single_table",
             R"({"unit": {"tables": 1}})",
             LookupKind::not_found,
             "未找到参保单位信息",
             {}},
        Case{
            "no_rows", R"({"unit": {"rows": 0}})", LookupKind::not_found, "未找到参保单位信息", {}},
        Case{"second_response_code_1",
             R"({"responses": {"queryInsPsnList": {"code": 1, "message": "参保信息查询失败"}}})",
             LookupKind::portal_failure,
             "参保信息查询失败",
             {}},
        Case{"unknown_person",
             R"({"kind": "unknown", "message": "查无此人"})",
             LookupKind::portal_failure,
             "查无此人",
             {}},
        Case{"third_response_500",
             R"({"responses": {"getPerMedTreatInfo": {"status": 500}}})",
             LookupKind::page_fault,
             "发生异常",
             {}},
        Case{"first_response_empty",
             R"({"responses": {"queryPsnBasInfo": {"body": ""}}})",
             LookupKind::page_fault,
             "发生异常",
             {}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(UnitLookupTest, LoginThatStaysIsTheLostLogin) {
    show_login_page();
    const QueryOutcome outcome = look_up("110101199001010033", R"({})");
    EXPECT_EQ(outcome.kind(), LookupKind::login_gone) << describe(outcome);
    EXPECT_EQ(standin_->searches("unit", "110101199001010033"), 0);
}

TEST_F(UnitLookupTest, LoginThatGoesAfterOneReloadIsAnsweredNormally) {
    show_login_page();
    // The user logs in while the lookup waits after its reload.
    std::thread user([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        standin_->control("login", R"({"loggedIn": true})");
    });
    PortalSettings patient = portal_;
    patient.timings.login_wait = 3s;
    standin_->control("scenarios",
                      scenarios("110101199001010044", R"({"unit": {"name": "甲单位"}})"));
    const QueryOutcome outcome =
        handle_search_personal_info(browser_->browser(), *unit_tab_, "110101199001010044", patient);
    user.join();
    EXPECT_TRUE(outcome.is_answer()) << describe(outcome);
    EXPECT_EQ(outcome.fields(), (PersonRecord{{field::payment_unit, "甲单位"}}));
}

// The later answers of a search that was given up arrive while the next person's search
// waits for its first answer; they must not end that search.
TEST_F(UnitLookupTest, AnswersLeftFromTheSearchBeforeArePassedOver) {
    standin_->control(
        "scenarios",
        scenarios(
            "110101199001010055",
            R"({"unit": {"name": "甲单位"}, "responses": {"getPerMedTreatInfo": {"delayMs": 2500}}})"));
    PortalSettings impatient = portal_;
    impatient.timings.response_timeout = 1s;
    const QueryOutcome first = handle_search_personal_info(browser_->browser(), *unit_tab_,
                                                           "110101199001010055", impatient);
    ASSERT_EQ(first.kind(), LookupKind::page_fault) << describe(first);

    const QueryOutcome outcome = look_up(
        "110101199001010066",
        R"({"unit": {"name": "乙单位"}, "responses": {"queryPsnBasInfo": {"delayMs": 2500}}})");
    EXPECT_TRUE(outcome.is_answer()) << describe(outcome);
    EXPECT_EQ(outcome.fields(), (PersonRecord{{field::payment_unit, "乙单位"}}));
}

}  // namespace
}  // namespace tessel::services
