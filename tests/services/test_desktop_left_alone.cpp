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

#include "support/windowed_job.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::services {
namespace {

struct JobShape {
    int tabs;
    bool unit_lookup;
};

class DesktopLeftAlone : public testing::WindowedJob,
                         public ::testing::WithParamInterface<JobShape> {
  protected:
    void SetUp() override {
        WindowedJob::SetUp();
        if (!IsSkipped() && !crawler::testing::PersonsWindow::available()) {
            GTEST_SKIP() << "xprop is not installed";
        }
    }
};

TEST_P(DesktopLeftAlone, ThePersonsWindowStaysInFrontAndKeepsTheKeyboard) {
    const JobShape shape = GetParam();
    BatchOptions batch = job_of_residents(shape.tabs);
    batch.search_personal_info = shape.unit_lookup;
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
    expect_every_resident_once(batch);
}

INSTANTIATE_TEST_SUITE_P(Jobs, DesktopLeftAlone,
                         ::testing::Values(JobShape{4, false}, JobShape{1, true}),
                         [](const auto& test_case) {
                             return std::to_string(test_case.param.tabs) + "_tabs" +
                                    (test_case.param.unit_lookup ? "_with_the_unit" : "");
                         });

}  // namespace
}  // namespace tessel::services
