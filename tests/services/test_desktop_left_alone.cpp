// A job leaves the person's desktop alone: on a virtual display with a window manager (openbox),
// a person brings up a window of another program once the job's tabs are open and types in it
// while the job goes on, with four tabs and with one tab and its unit tab, each in a window of
// its own. The person's window stays on top and keeps the keyboard to the end, what the person
// typed arrives there whole, and the job is done as always: every person right and searched
// once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_fixture.hpp"
#include "support/virtual_display.hpp"
#include "support/window_manager.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::services {
namespace {

constexpr int kPersons = 16;

std::string id_of(int position) {
    return "1101011990010400" + std::to_string(10 + position);
}

struct JobShape {
    int tabs;
    bool unit_lookup;
};

class DesktopLeftAlone : public ::testing::TestWithParam<JobShape> {
  protected:
    void SetUp() override {
        if (!crawler::testing::VirtualDisplay::available() ||
            !crawler::testing::PersonsWindow::available()) {
            GTEST_SKIP() << "Xvfb, openbox, xdotool or xprop is not installed";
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

    std::optional<crawler::testing::VirtualDisplay> display_;
    std::optional<crawler::testing::WindowManager> window_manager_;
    testing::PortalStandIn standin_;
    crawler::testing::TempFolder folder_;
    const int port_ = crawler::testing::free_port();
};

TEST_P(DesktopLeftAlone, ThePersonsWindowStaysInFrontAndKeepsTheKeyboard) {
    const JobShape shape = GetParam();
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
    batch.parallel_tabs = shape.tabs;
    batch.search_personal_info = shape.unit_lookup;
    batch.portal = testing::test_portal(standin_.origin());
    batch.portal.timings.min_person_pause = 0.3;
    batch.portal.timings.max_person_pause = 0.3;
    // Every tab is open once a person is done.
    std::atomic<bool> tabs_open = false;
    std::atomic<bool> job_over = false;
    batch.progress_callback = [&tabs_open](std::size_t done, std::size_t) {
        if (done >= 1) {
            tabs_open = true;
        }
    };

    const crawler::testing::PersonsWindow person(display_->name());
    std::string typed;
    int looks = 0;
    int looks_in_front = 0;
    std::exception_ptr person_failed;
    std::thread person_at_work([&] {
        try {
            while (!tabs_open && !job_over) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            person.bring_up();
            for (int chunk = 0; !job_over; ++chunk) {
                const std::string text = "chunk" + std::to_string(chunk) + " ";
                person.type(text);
                typed += text;
                ++looks;
                looks_in_front += person.in_front() ? 1 : 0;
            }
        } catch (...) {
            person_failed = std::current_exception();
        }
    });
    const auto job = [&] {
        try {
            return handle_with_progress(batch);
        } catch (...) {
            job_over = true;
            person_at_work.join();
            throw;
        }
    };
    const std::string result = job();
    job_over = true;
    person_at_work.join();
    if (person_failed) {
        std::rethrow_exception(person_failed);
    }

    EXPECT_EQ(result, batch.output_path);
    EXPECT_GT(looks, 3) << "the job ended before the person could work beside it";
    EXPECT_EQ(looks_in_front, looks);
    EXPECT_EQ(person.text(), typed);
    const auto rows = data::read_result_records(batch.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        EXPECT_EQ(field_of(rows[static_cast<std::size_t>(position)], field::insurance_type),
                  "城乡居民基本医疗保险")
            << position;
        EXPECT_EQ(standin_.searches("payment", id_of(position)), 1) << position;
        if (shape.unit_lookup) {
            EXPECT_EQ(standin_.searches("unit", id_of(position)), 1) << position;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, DesktopLeftAlone,
                         ::testing::Values(JobShape{4, false}, JobShape{1, true}),
                         [](const auto& test_case) {
                             return std::to_string(test_case.param.tabs) + "_tabs" +
                                    (test_case.param.unit_lookup ? "_with_the_unit" : "");
                         });

}  // namespace
}  // namespace tessel::services
