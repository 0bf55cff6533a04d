// The lookups' page faults before the search, on the portal stand-in with a query page whose
// shape is wrong (no ID field, a field that keeps fewer characters than an ID number, no search
// button, a reset that leaves the number in the field), and error toasts that lie over one
// another.
#include <gtest/gtest.h>

#include <memory>

#include <chrono>
#include <thread>
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/form_actions.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::PortalStandIn;

constexpr const char* kIdNumber = "110101199001010011";

// One browser and one stand-in for the file; each test sets the stand-in's page shapes and
// opens a tab of its own, which shows them.
class StandInPages : public ::testing::Test {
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

    // A new tab on the portal's home view.
    const crawler::Tab& open_tab() {
        tab_ = browser_->open(portal_.base_url());
        return *tab_;
    }
    // A new tab on the payment query page; gives its query container.
    crawler::Element open_payment_page() {
        open_query_page_from_menu(open_tab(), SUB_MENU_TEXT, portal_.timings, Wait());
        return query_container(*tab_, portal_.timings, Wait());
    }

    static inline std::unique_ptr<PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    static inline PortalSettings portal_;
    std::optional<crawler::Tab> tab_;
};

struct ShapeCase {
    const char* name;
    bool unit_page;     // the personal insurance page of the unit lookup, else the payment page
    const char* shape;  // the page's shape for the stand-in's settings
    bool number_left_in_field;
    const char* message;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class LookupBeforeTheSearch : public StandInPages,
                              public ::testing::WithParamInterface<ShapeCase> {};

// Every case is a page fault that the lookup gives before any search reaches the portal.
TEST_P(LookupBeforeTheSearch, GivesThePageFault) {
    const ShapeCase& c = GetParam();
    const std::string page = c.unit_page ? "personal" : "payment";
    standin_->control("settings", std::string(R"({"pages": {")") + page + "\": " + c.shape + "}}");
    std::optional<QueryOutcome> outcome;
    if (c.unit_page) {
        outcome = handle_search_personal_info(browser_->browser(), open_tab(), kIdNumber, portal_);
        if (c.number_left_in_field) {
            outcome = handle_search_personal_info(browser_->browser(), *tab_, kIdNumber, portal_);
        }
    } else {
        const crawler::Element app_main = open_payment_page();
        if (c.number_left_in_field) {
            const auto field = crawler::get_element(app_main, ID_INPUT_SELECTOR);
            ASSERT_TRUE(field);
            field->click();
            field->type_text("110101199001010099");
        }
        outcome = handle_single_person(browser_->browser(), *tab_, app_main, kIdNumber, portal_);
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind(), LookupKind::page_fault) << describe(*outcome);
    EXPECT_EQ(outcome->what(), c.message) << describe(*outcome);
    EXPECT_TRUE(outcome->fields().empty()) << describe(*outcome);
    if (!c.number_left_in_field) {
        EXPECT_EQ(standin_->searches(c.unit_page ? "unit" : "payment", kIdNumber), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LookupBeforeTheSearch,
    ::testing::Values(
        ShapeCase{"payment_no_id_field", false, R"({"idField": false})", false, "页面加载异常"},
        ShapeCase{"payment_field_keeps_ten_characters", false, R"({"idMaxLength": 10})", false,
                  "发生异常"},
        ShapeCase{"payment_no_search_button", false, R"({"searchButton": false})", false,
                  "页面加载异常"},
        // The reset is tried a bounded number of rounds, then the lookup gives up.
        ShapeCase{"payment_reset_keeps_the_number", false, R"({"resetKeepsId": true})", true,
                  "发生异常"},
        ShapeCase{"unit_no_id_field", true, R"({"idField": false})", false, "页面加载异常"},
        ShapeCase{"unit_field_keeps_ten_characters", true, R"({"idMaxLength": 10})", false,
                  "发生异常"},
        ShapeCase{"unit_no_search_button", true, R"({"searchButton": false})", false,
                  "页面加载异常"},
        // The first call searches and leaves its number; the second cannot reset the form.
        ShapeCase{"unit_reset_keeps_the_number", true, R"({"resetKeepsId": true})", true,
                  "发生异常"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Error toasts raised in one tick lie over one another, each later one on top.
class OverlappingToasts : public StandInPages {
  protected:
    void SetUp() override {
        StandInPages::SetUp();
        standin_->control("settings", R"({"toastDurationMs": 0})");
    }
    // kFailing's search fails, and the page shows that many toasts at once.
    void fail_with_toasts(std::size_t count) {
        standin_->control(
            "scenarios",
            testing::scenarios(kFailing, R"({"responses": {"queryPsnBaseInfoByCertno":)"
                                         R"( {"code": 1, "message": "旧提示", "toasts": )" +
                                             std::to_string(count) + "}}}"));
    }
    // Searches kFailing on the page by hand and waits until its toasts are all there.
    void raise_toasts(const crawler::Element& app_main, std::size_t count) {
        fail_with_toasts(count);
        const auto field = crawler::get_element(app_main, ID_INPUT_SELECTOR);
        ASSERT_TRUE(field);
        field->click();
        field->type_text(kFailing);
        crawler::get_element(app_main, SEARCH_BUTTON_SELECTOR)->click();
        ASSERT_TRUE(crawler::wait_for_element(*tab_, ERROR_TOAST, 200ms, 25));
        ASSERT_EQ(crawler::get_elements(*tab_, ERROR_TOAST)->size(), count);
    }
    std::size_t open_toasts() const {
        // A closed toast fades out for about 0.3 s before it leaves the page.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return crawler::get_elements(*tab_, ERROR_TOAST, 100ms)->size();
    }
    static constexpr const char* kFailing = "110101199001010022";
};

TEST_F(OverlappingToasts, AreAllClosed) {
    const crawler::Element app_main = open_payment_page();
    raise_toasts(app_main, 2);
    close_error_msg_alert(*tab_, portal_.timings, Wait());
    EXPECT_EQ(open_toasts(), 0u);
}

// The search that raised them answers with the first one's text; the next person's search
// starts with none open, so that person is not given an old toast's text.
TEST_F(OverlappingToasts, LeaveNoOldTextForTheNextPerson) {
    fail_with_toasts(4);
    standin_->control("scenarios", testing::scenarios(kIdNumber, R"({"kind": "resident"})"));
    const crawler::Element app_main = open_payment_page();
    const QueryOutcome failing =
        handle_single_person(browser_->browser(), *tab_, app_main, kFailing, portal_);
    EXPECT_EQ(failing.what(), "旧提示") << describe(failing);

    const QueryOutcome valid =
        handle_single_person(browser_->browser(), *tab_, app_main, kIdNumber, portal_);
    EXPECT_TRUE(valid.is_answer()) << describe(valid);
    EXPECT_EQ(valid.remark(), "") << describe(valid);
}

}  // namespace
}  // namespace tessel::services
