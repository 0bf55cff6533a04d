// A browser that dies in the middle of a batch ends the batch with the page fault instead of a
// hang, and the next batch starts a new browser on the same port.
#include <gtest/gtest.h>

#include <csignal>

#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::services {
namespace {

TEST(BrowserLoss, EndsTheBatchAndTheNextBatchStartsANewBrowser) {
    testing::PortalStandIn standin;
    crawler::testing::TempFolder folder;
    const crawler::LaunchOptions launch = crawler::testing::test_launch_options(folder);

    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033"};
    std::vector<PersonRecord> persons;
    for (const auto& id : ids) {
        persons.push_back({{field::full_name, "某人"}, {field::id_number, id}});
    }
    const std::string input = (folder.path() / "persons.xlsx").string();
    data::save_person_info(input, persons);

    BatchOptions batch;
    batch.headless = true;
    batch.port = launch.port;
    batch.browser_profile = launch.profile_folder;
    batch.input_path = input;
    batch.output_path = (folder.path() / "result.xlsx").string();
    batch.temp_output_path = (folder.path() / "partial.xlsx").string();
    batch.portal = testing::test_portal(standin.origin());

    const long first_browser = crawler::get_browser(launch).process_id();
    std::size_t last_done = 0;
    batch.progress_callback = [&](std::size_t done, std::size_t) {
        last_done = done;
        if (done == 1) {
            kill(static_cast<pid_t>(first_browser), SIGKILL);
        }
    };
    EXPECT_THROW(handle_with_progress(batch), ContinueFetchError);
    EXPECT_EQ(last_done, 1u);

    batch.processed_people = data::load_result_records(*batch.temp_output_path);
    batch.processed_count = static_cast<long long>(last_done);
    batch.progress_callback = nullptr;
    EXPECT_EQ(handle_with_progress(batch), batch.output_path);

    crawler::Browser second = crawler::get_browser(launch);
    EXPECT_NE(second.process_id(), first_browser);
    second.quit();
    EXPECT_EQ(data::load_result_records(batch.output_path).size(), ids.size());
    for (const auto& id : ids) {
        EXPECT_EQ(standin.searches("payment", id), 1) << id;
    }
}

}  // namespace
}  // namespace tessel::services
