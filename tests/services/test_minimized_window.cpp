// A job whose browser windows the user minimizes mid-way, through a window manager as a person
// does (Chromium with a window on a virtual display with openbox), with one and four tabs: each
// lookup restores the window it works in, so the job goes on without a page fault, every
// person is searched once and the windows are shown again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/windowed_job.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::services {
namespace {

class MinimizedWindow : public testing::WindowedJob, public ::testing::WithParamInterface<int> {
  protected:
    // The state of the window of every page on the portal: "normal", "minimized", ...
    std::vector<std::string> window_states() const {
        crawler::LaunchOptions options;
        options.port = port_;
        const crawler::Browser browser = crawler::get_browser(options);
        const auto& connection = crawler::detail::Access::state(browser)->connection;
        std::vector<std::string> states;
        for (const auto& target : connection->call(Wait(), "Target.getTargets")
                                      .value("targetInfos", nlohmann::json::array())) {
            if (target.value("type", "") == "page" &&
                target.value("url", "").rfind(standin_.origin(), 0) == 0) {
                states.push_back(connection
                                     ->call(Wait(), "Browser.getWindowForTarget",
                                            {{"targetId", target.value("targetId", "")}})
                                     .value("bounds", nlohmann::json::object())
                                     .value("windowState", ""));
            }
        }
        return states;
    }
};

TEST_P(MinimizedWindow, TheJobGoesOnAndTheWindowsAreShownAgain) {
    const int tabs = GetParam();
    BatchOptions batch = job_of_residents(tabs);
    // Minimized twice, early and halfway; the windows of the further tabs are open by then.
    std::atomic<int> minimized = 0;
    // The windows as the last person is done, before the run's end closes all but one.
    std::vector<std::string> states;
    batch.progress_callback = [this, &minimized, &states](std::size_t done, std::size_t) {
        if (done == 2 || done == kPersons / 2) {
            minimized += window_manager_->minimize_browser_windows();
        }
        if (done == kPersons) {
            states = window_states();
        }
    };

    EXPECT_EQ(handle_with_progress(batch), batch.output_path);
    EXPECT_GE(minimized, 2 * tabs);
    expect_every_resident_once(batch);
    EXPECT_EQ(states.size(), static_cast<std::size_t>(tabs));
    for (const std::string& state : states) {
        EXPECT_NE(state, "minimized");
    }
}

INSTANTIATE_TEST_SUITE_P(Tabs, MinimizedWindow, ::testing::Values(1, 4), [](const auto& test_case) {
    return std::to_string(test_case.param) + "_tabs";
});

}  // namespace
}  // namespace tessel::services
