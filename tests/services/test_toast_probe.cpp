// The probe for leftover error toasts before each search, on a page whose element queries fail
// when the probe comes (a look that a later look may get past, as on a busy page or one whose
// document is being replaced): a page that fails them for a moment, longer than the short
// probe lasts, is looked at again; only a page that keeps failing them is taken for broken.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/form_actions.hpp"
#include "tessel_analyzer/services/required_element.hpp"

namespace tessel::services {
namespace {

using crawler::testing::evaluate;
using crawler::testing::TestBrowser;
using crawler::testing::TestServer;
using Clock = std::chrono::steady_clock;

struct FailingCase {
    const char* name;
    int failing_ms;    // how long the page's element queries fail from the probe's start
    bool page_broken;  // whether the probe ends in the structure error
};

class FailingPage : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailingPage, ToastProbeLooksAgainAfterAMomentButNotForever) {
    TestServer server;
    TestBrowser browser;
    const crawler::Tab page = browser.open(server.url("/plain.html"));
    const Timings timings;
    ASSERT_EQ(evaluate(page, "(() => { const until = performance.now() + " +
                                 std::to_string(GetParam().failing_ms) +
                                 "; const query = document.querySelectorAll;"
                                 "document.querySelectorAll = function (...names) {"
                                 "  if (performance.now() < until) throw new Error('busy');"
                                 "  return query.apply(this, names); };"
                                 "return 'failing'; })()"),
              "failing");

    const auto started = Clock::now();
    if (GetParam().page_broken) {
        EXPECT_THROW(close_error_msg_alert(page, timings, Wait()), PageStructureError);
        // Given up after the second probe's time-out, not when the page comes back.
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(GetParam().failing_ms));
    } else {
        EXPECT_NO_THROW(close_error_msg_alert(page, timings, Wait()));
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, FailingPage,
                         ::testing::Values(FailingCase{"failing_for_a_moment", 500, false},
                                           FailingCase{"failing_for_good", 60000, true}),
                         [](const ::testing::TestParamInfo<FailingCase>& instance) {
                             return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace tessel::services
