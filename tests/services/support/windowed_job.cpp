#include "support/windowed_job.hpp"

#include <cstdlib>
#include <vector>

#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"

using namespace std::chrono_literals;

namespace tessel::services::testing {

void WindowedJob::SetUp() {
    if (!crawler::testing::VirtualDisplay::available() ||
        !crawler::testing::WindowManager::available()) {
        GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
    }
    display_.emplace();
    ASSERT_FALSE(display_->name().empty());
    setenv("DISPLAY", display_->name().c_str(), 1);
    window_manager_.emplace(display_->name());
}

void WindowedJob::TearDown() {
    if (display_) {
        crawler::quit_browser_at(port_);
    }
}

std::string WindowedJob::id_of(int position) {
    return "1101011990010400" + std::to_string(10 + position);
}

BatchOptions WindowedJob::job_of_residents(int tabs) {
    std::vector<PersonRecord> persons;
    for (int position = 0; position < kPersons; ++position) {
        persons.push_back({{field::full_name, "某人"}, {field::id_number, id_of(position)}});
        standin_.control(
            "scenarios",
            scenarios(id_of(position), R"({"kind": "resident", "responses":)"
                                       R"( {"queryPsnBaseInfoByCertno": {"delayMs": 150}}})"));
    }
    const std::string input = (folder_.path() / "persons.xlsx").string();
    data::save_person_info(input, persons);

    BatchOptions job;
    job.headless = false;
    job.port = port_;
    job.browser_profile = folder_.path() / "profile";
    job.input_path = input;
    job.output_path = (folder_.path() / "result.xlsx").string();
    job.parallel_tabs = tabs;
    job.portal = test_portal(standin_.origin());
    job.portal.timings.min_person_pause = 300ms;
    job.portal.timings.max_person_pause = 300ms;
    return job;
}

void WindowedJob::expect_every_resident_once(const BatchOptions& job) const {
    const auto rows = data::read_result_records(job.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        EXPECT_EQ(field_of(rows[static_cast<std::size_t>(position)], field::insurance_type),
                  "城乡居民基本医疗保险")
            << position;
        EXPECT_EQ(standin_.searches("payment", id_of(position)), 1) << position;
        if (job.search_personal_info) {
            EXPECT_EQ(standin_.searches("unit", id_of(position)), 1) << position;
        }
    }
}

}  // namespace tessel::services::testing
