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

#include "support/engine_fixture.hpp"
#include "support/virtual_display.hpp"
#include "support/window_manager.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::services {
namespace {

constexpr int kPersons = 16;

std::string id_of(int position) {
    return "1101011990010400" + std::to_string(10 + position);
}

class MinimizedWindow : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!crawler::testing::VirtualDisplay::available() ||
            !crawler::testing::WindowManager::available()) {
            GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
        }
        display_.emplace();
        ASSERT_FALSE(display_->name().empty());
        setenv("DISPLAY", display_->name().c_str(), 1);
        window_manager_.emplace(display_->name());
    }
    void TearDown() override {
        if (display_) {
            crawler::quit_browser_at(port_);
        }
    }

    // The state of the window of every page on the portal: "normal", "minimized", ... (the
    // browser's main window keeps its start page.)
    std::vector<std::string> window_states() const {
        crawler::LaunchOptions options;
        options.port = port_;
        const crawler::Browser browser = crawler::get_browser(options);
        const auto& connection = crawler::detail::Access::state(browser)->connection;
        std::vector<std::string> states;
        for (const auto& target :
             connection->call("Target.getTargets").value("targetInfos", nlohmann::json::array())) {
            if (target.value("type", "") == "page" &&
                target.value("url", "").rfind(standin_.origin(), 0) == 0) {
                states.push_back(connection
                                     ->call("Browser.getWindowForTarget",
                                            {{"targetId", target.value("targetId", "")}})
                                     .value("bounds", nlohmann::json::object())
                                     .value("windowState", ""));
            }
        }
        return states;
    }

    std::optional<crawler::testing::VirtualDisplay> display_;
    std::optional<crawler::testing::WindowManager> window_manager_;
    testing::PortalStandIn standin_;
    crawler::testing::TempFolder folder_;
    const int port_ = crawler::testing::free_port();
};

TEST_P(MinimizedWindow, TheJobGoesOnAndTheWindowsAreShownAgain) {
    const int tabs = GetParam();
    std::vector<PersonRecord> persons;
    for (int position = 0; position < kPersons; ++position) {
        persons.push_back({{field::full_name, "某人"}, {field::id_number, id_of(position)}});
        standin_.control("scenarios",
                         testing::scenarios(id_of(position),
                                            R"({"kind": "resident", "responses":)"
                                            R"( {"queryPsnBaseInfoByCertno": {"delayMs": 150}}})"));
    }
    const std::string input = (folder_.path() / "persons.xlsx").string();
    data::save_person_info(input, persons);

    BatchOptions batch;
    batch.headless = false;
    batch.port = port_;
    batch.browser_profile = folder_.path() / "profile";
    batch.input_path = input;
    batch.output_path = (folder_.path() / "result.xlsx").string();
    batch.parallel_tabs = tabs;
    batch.portal = testing::test_portal(standin_.origin());
    batch.portal.timings.min_person_pause = 0.3;
    batch.portal.timings.max_person_pause = 0.3;
    // Minimized twice, early and halfway; the windows of the further tabs are open by then.
    std::atomic<int> minimized = 0;
    batch.progress_callback = [this, &minimized](std::size_t done, std::size_t) {
        if (done == 2 || done == kPersons / 2) {
            minimized += window_manager_->minimize_browser_windows();
        }
    };

    EXPECT_EQ(handle_with_progress(batch), batch.output_path);
    EXPECT_GE(minimized, 2 * tabs);
    const auto rows = data::read_result_records(batch.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        EXPECT_EQ(field_of(rows[static_cast<std::size_t>(position)], field::insurance_type),
                  "城乡居民基本医疗保险")
            << position;
        EXPECT_EQ(standin_.searches("payment", id_of(position)), 1) << position;
    }
    const std::vector<std::string> states = window_states();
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
