// Elements that the portal's page renders anew between a lookup and the action on them (Vue
// rendering the menu, the query form or a toast again while the page settles), on the portal
// stand-in: each step looks the element up once more, and the lookups give their answers with
// every person searched once. An element removed for good makes the lookup a page fault: the
// person gets no answer from it, and the batch gets over it as over any page fault.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::PortalStandIn;

constexpr const char* kFailing = "110101199001010022";
constexpr const char* kResident = "110101199001010011";
constexpr const char* kFailureText = "该人员信息正在核查中";

// The failing person's search fails on either page with two error toasts at once, which stay
// until closed: the lookup of the payment page reads and closes the first one after its search,
// the next person's lookup closes what is left before its own search.
const std::string kPeople =
    std::string("{\"") + kFailing +
    R"(": {"responses": {"queryPsnBaseInfoByCertno": {"code": 1, "message": ")" + kFailureText +
    R"(", "toasts": 2}, "queryPsnBasInfo": {"code": 1, "message": ")" + kFailureText +
    R"(", "toasts": 2}}}, ")" + kResident +
    R"(": {"kind": "resident", "name": "王秀英", "unit": {"name": "多福巷社区居民委员会"}}})";

class StandInTabs : public ::testing::Test {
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
    void SetUp() override {
        standin_->control("reset", "{}");
        standin_->control("scenarios", kPeople);
    }
    void TearDown() override { crawler::close_tab(tab_); }

    // The stand-in's element faults: those waiting for their lookup and those that struck.
    static nlohmann::json element_faults(const char* which) {
        return nlohmann::json::parse(standin_->query("state")).at(which);
    }

    // A new tab on the portal's home view.
    const crawler::Tab& open_tab() {
        tab_ = browser_->open(portal_.base_url());
        return *tab_;
    }

    static inline std::unique_ptr<PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    static inline PortalSettings portal_;
    std::optional<crawler::Tab> tab_;
};

// The two persons looked up on one page, the failing one first, from the home view on.
struct Answers {
    QueryOutcome failing;
    QueryOutcome resident;
};

struct StepCase {
    const char* name;
    bool unit_page;  // the personal insurance page of the unit lookup, else the payment page
    const char* element;
    // The lookup of the element whose action meets the fault, counted from the tab's opening
    // over every lookup that comes upon the element (for the ID field, also those of its input).
    int at_lookup;
    // The element is one of the batch's way to the payment query page, not of a lookup.
    bool on_the_way = false;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplacedElement : public StandInTabs,
                        public ::testing::WithParamInterface<std::tuple<StepCase, std::string>> {
  protected:
    Answers look_up_both(bool unit_page) {
        const crawler::Tab& page = open_tab();
        if (unit_page) {
            const auto& browser = browser_->browser();
            return {handle_search_personal_info(browser, page, kFailing, portal_),
                    handle_search_personal_info(browser, page, kResident, portal_)};
        }
        open_query_page_from_menu(page, SUB_MENU_TEXT, portal_.timings, Wait());
        const crawler::Element app_main = query_container(page, portal_.timings, Wait());
        return {handle_single_person(browser_->browser(), page, app_main, kFailing, portal_),
                handle_single_person(browser_->browser(), page, app_main, kResident, portal_)};
    }
};

TEST_P(ReplacedElement, IsLookedUpOnceMoreOrEndsTheStepWhenGone) {
    const auto& [c, fault] = GetParam();
    standin_->control("settings", std::string(R"({"toastDurationMs": 0, "elementFaults": {")") +
                                      c.element + R"(": {"fault": ")" + fault +
                                      R"(", "atLookup": )" + std::to_string(c.at_lookup) + "}}}");
    const std::string page = c.unit_page ? "unit" : "payment";

    if (fault == "removed" && c.on_the_way) {
        // The step ends with the error, which the batch takes for a page fault.
        EXPECT_THROW(look_up_both(c.unit_page), crawler::ElementGoneError);
        EXPECT_EQ(standin_->searches(page, kResident), 0);
    } else if (fault == "removed") {
        // The lookup that meets the removed element is a page fault, never an answer; a later
        // one on the page without it is a page fault too, or answers right.
        const Answers answers = look_up_both(c.unit_page);
        EXPECT_TRUE(answers.failing.is_fault() || answers.resident.is_fault());
        if (!answers.failing.is_fault()) {
            EXPECT_EQ(answers.failing.remark(), kFailureText) << describe(answers.failing);
        }
        if (!answers.resident.is_fault()) {
            EXPECT_TRUE(answers.resident.is_answer()) << describe(answers.resident);
        }
        EXPECT_LE(standin_->searches(page, kFailing), 1);
    } else {
        const Answers answers = look_up_both(c.unit_page);
        EXPECT_FALSE(answers.failing.is_answer()) << describe(answers.failing);
        EXPECT_EQ(answers.failing.remark(), kFailureText) << describe(answers.failing);
        ASSERT_TRUE(answers.resident.is_answer()) << describe(answers.resident);
        if (c.unit_page) {
            EXPECT_EQ(answers.resident.fields(),
                      (PersonRecord{{field::payment_unit, "多福巷社区居民委员会"}}));
        } else {
            EXPECT_EQ(answers.resident.fields().at(field::full_name), "王秀英");
            EXPECT_EQ(answers.resident.fields().at(field::insurance_type), "城乡居民基本医疗保险");
        }
        EXPECT_EQ(standin_->searches(page, kFailing), 1);
        EXPECT_EQ(standin_->searches(page, kResident), 1);
    }
    // The fault struck at the lookup meant, not before it or never.
    EXPECT_EQ(element_faults("elementFaults"), nlohmann::json::object());
    EXPECT_EQ(element_faults("elementFaultsMade").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplacedElement,
    ::testing::Combine(
        ::testing::Values(
            StepCase{"payment_menu_toggle", false, "menuToggle", 1, true},
            StepCase{"payment_menu_group", false, "menuGroup", 1, true},
            StepCase{"payment_menu_entry", false, "paymentMenuEntry", 1, true},
            StepCase{"payment_reset_button", false, "resetButton", 1},
            // The ID field: the wait for it after the menu, the look before the form is reset,
            // the reset's check that it is empty (3), the click and typing (4), the reading of
            // its input (5).
            StepCase{"payment_id_field_empty_check", false, "idField", 3},
            StepCase{"payment_id_field_click", false, "idField", 4},
            StepCase{"payment_id_field_input_value", false, "idField", 5},
            StepCase{"payment_search_button", false, "searchButton", 1},
            // The toast read after the failing person's search, then the one left over, closed
            // before the next person's search.
            StepCase{"payment_toast_close_after_search", false, "toastCloseButton", 1},
            StepCase{"payment_toast_close_before_search", false, "toastCloseButton", 2},
            StepCase{"unit_menu_toggle", true, "menuToggle", 1},
            StepCase{"unit_menu_group", true, "menuGroup", 1},
            StepCase{"unit_menu_entry", true, "personalMenuEntry", 1},
            StepCase{"unit_reset_button", true, "resetButton", 1},
            // The wait after the menu, the wait on the query container, the reset's check (3),
            // the click and typing (4), the input (5).
            StepCase{"unit_id_field_click", true, "idField", 4},
            StepCase{"unit_id_field_input_value", true, "idField", 5},
            StepCase{"unit_search_button", true, "searchButton", 1},
            // The failing person's toasts are closed before the next person's search.
            StepCase{"unit_toast_close_before_search", true, "toastCloseButton", 1}),
        ::testing::Values(std::string("replaced"), std::string("removed"))),
    [](const auto& test_case) {
        return std::string(std::get<0>(test_case.param).name) + "_" + std::get<1>(test_case.param);
    });

// The login page's mobile field rendered anew before the number is typed: the number is typed
// once, into the field that the page shows.
TEST_F(StandInTabs, LoginMobileFieldRenderedAnewTakesTheNumberOnce) {
    standin_->control("login", R"({"required": true, "loggedIn": false})");
    standin_->control("settings",
                      R"({"elementFaults": {"loginMobileField": {"fault": "replaced"}}})");
    const crawler::Tab& page = open_tab();
    ASSERT_TRUE(crawler::wait_for_element(page, LOGIN_LABEL_TEXT, 200ms, 50));
    EXPECT_TRUE(check_login_page(page, std::string("13800000000"), portal_.timings, Wait()));
    const auto field = crawler::get_element(page, LOGIN_MOBILE_FIELD);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value(), "13800000000");
    EXPECT_EQ(element_faults("elementFaultsMade").size(), 1u);
}

}  // namespace
}  // namespace tessel::services
