// The stop is the user's word: a batch that meets something else on its way out after the stop
// was asked for (a page fault, a lost browser, a lost login, an error while its tabs open) ends
// stopped, never with the page fault after which the caller starts the job again by itself.
// The batch is the engine's own over a scripted portal; the stop is asked for in the moment the
// portal's answer comes, too late for the lookup to see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

namespace tessel::services {
namespace {

using testing::ScriptedPortal;

constexpr int kPersons = 6;
// The person whose lookup the stop meets; the persons before have their rows.
constexpr int kStopped = 2;

std::string id_of(int position) {
    return "1101011990010" + std::to_string(30000 + position);
}

struct StopCase {
    const char* name;
    int tabs;
    bool waits_for_login;
    // What the lookup of the person at kStopped gives, the stop asked for as it comes.
    std::function<ScriptedPortal::Answer(ScriptedPortal& portal)> answer;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

ScriptedPortal::Answer page_fault(ScriptedPortal&) {
    return ScriptedPortal::page_fault();
}

ScriptedPortal::Answer lost_browser(ScriptedPortal&) {
    ScriptedPortal::Answer answer = ScriptedPortal::resident("居民");
    answer.loses_browser_in = ScriptedPortal::Answer::Lookup::payment;
    return answer;
}

// The portal's login runs out under the search and stays gone.
ScriptedPortal::Answer lost_login(ScriptedPortal& portal) {
    ScriptedPortal::Answer answer{.payment = QueryOutcome::login_gone()};
    answer.just_before_the_answer = [&portal] { portal.end_login(); };
    return answer;
}

class StopWins : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<PersonRecord> sheet;
        for (int position = 0; position < kPersons; ++position) {
            sheet.push_back({{field::full_name, "人" + std::to_string(position)},
                             {field::id_number, id_of(position)}});
            portal_.answer(id_of(position), ScriptedPortal::resident("居民"));
        }
        data::save_person_info(input_, sheet);
    }

    BatchOptions options(int tabs, bool waits_for_login) {
        BatchOptions batch;
        batch.input_path = input_;
        batch.output_path = output_;
        batch.temp_output_path = output_;
        batch.parallel_tabs = tabs;
        batch.wait_for_login = waits_for_login ? std::chrono::seconds(60) : Wait::Duration::zero();
        batch.portal.timings.min_person_pause = Wait::Duration::zero();
        batch.portal.timings.max_person_pause = Wait::Duration::zero();
        batch.stop_checker = [this] { return stop_.load(); };
        return batch;
    }

    crawler::testing::TempFolder folder_;
    const std::string input_ = (folder_.path() / "people.xlsx").string();
    const std::string output_ = (folder_.path() / "result.xlsx").string();
    ScriptedPortal portal_;
    std::atomic<bool> stop_ = false;
};

class StopThenAnEnd : public StopWins, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopThenAnEnd, EndsTheBatchStopped) {
    const StopCase& c = GetParam();
    ScriptedPortal::Answer answer = c.answer(portal_);
    answer.just_before_the_answer = [this, then = answer.just_before_the_answer] {
        stop_ = true;
        if (then) {
            then();
        }
    };
    // With several tabs the answer comes once the persons before have their rows (the other
    // tabs have taken their next persons), whose answers wait for the stop.
    std::optional<testing::Gate> others_answered;
    if (c.tabs > 1) {
        others_answered.emplace([this] {
            return portal_.searches(id_of(kStopped + 1)) > 0 &&
                   portal_.searches(id_of(kStopped + 2)) > 0;
        });
        answer.release = others_answered->opened();
        for (int position = kStopped + 1; position < kPersons; ++position) {
            ScriptedPortal::Answer later = ScriptedPortal::resident("居民");
            later.delay = std::chrono::minutes(1);
            portal_.answer(id_of(position), later);
        }
    }
    portal_.answer(id_of(kStopped), answer);

    EXPECT_THROW(portal_.run(options(c.tabs, c.waits_for_login)), InterruptedError);

    // The persons answered before the stop keep their rows; the stopped one has none.
    const auto rows = data::read_result_records(output_);
    std::vector<std::string> ids;
    for (const PersonRecord& row : rows) {
        ids.push_back(field_of(row, field::id_number));
    }
    for (int position = 0; position < kStopped; ++position) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id_of(position)), ids.end()) << position;
    }
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id_of(kStopped)), ids.end());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StopThenAnEnd,
    ::testing::Values(StopCase{"page_fault", 1, false, page_fault},
                      StopCase{"page_fault_in_one_of_three_tabs", 3, false, page_fault},
                      StopCase{"lost_browser", 1, false, lost_browser},
                      StopCase{"lost_browser_under_three_tabs", 3, false, lost_browser},
                      StopCase{"lost_login", 1, false, lost_login},
                      StopCase{"lost_login_while_the_batch_waits_for_it", 1, true, lost_login}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct OpeningCase {
    const char* name;
    // The error with which the tabs' opening ends, the stop asked for meanwhile.
    std::function<void()> fail;
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << c.name;
}

class StopWhileTheTabsOpen : public StopWins, public ::testing::WithParamInterface<OpeningCase> {};

// The stop comes while the tabs find their way to the query page, as the way meets a page fault
// (a page that stopped answering), the login page or a browser that went away.
TEST_P(StopWhileTheTabsOpen, EndsTheBatchStopped) {
    const OpeningCase& c = GetParam();
    const LaneOpener open = [&](std::size_t, StatusLine&, const std::stop_token&) -> Lanes {
        stop_ = true;
        c.fail();
        return {};
    };
    EXPECT_THROW(drive_batch(options(1, false), open), InterruptedError);
    EXPECT_EQ(portal_.total_searches(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StopWhileTheTabsOpen,
    ::testing::Values(OpeningCase{"page_fault_on_the_way", [] { throw ContinueFetchError(); }},
                      OpeningCase{"login_page_on_the_way", [] { throw LoginGoneError(); }},
                      OpeningCase{
                          "browser_gone",
                          [] { throw crawler::ConnectionLostError("与浏览器的连接已断开"); }},
                      OpeningCase{"wait_held_up", [] { throw HeldUpError(); }}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Without the stop the same ends stay what they are: the page fault that the caller starts the
// job again after.
TEST_F(StopWins, APageFaultWithoutTheStopStaysThePageFault) {
    portal_.answer(id_of(kStopped), ScriptedPortal::page_fault());
    EXPECT_THROW(portal_.run(options(1, false)), ContinueFetchError);
}

}  // namespace
}  // namespace tessel::services
