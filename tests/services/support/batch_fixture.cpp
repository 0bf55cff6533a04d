#include "support/batch_fixture.hpp"

#include "support/engine_fixture.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"

namespace tessel::services::testing {

void BatchFixture::SetUpTestSuite() {
    standin_ = std::make_unique<PortalStandIn>();
    browser_ = std::make_unique<crawler::testing::TestBrowser>();
}

void BatchFixture::TearDownTestSuite() {
    // Reverse order of creation: the portal is still up while the browser goes away.
    browser_.reset();
    standin_.reset();
}

void BatchFixture::SetUp() {
    standin_->control("reset", "{}");
}

std::string BatchFixture::person_sheet(const std::vector<std::pair<Person, std::string>>& persons) {
    std::vector<PersonRecord> rows;
    std::string scenario_map = "{";
    for (const auto& [person, scenario] : persons) {
        rows.push_back({{field::full_name, person.name},
                        {field::id_number, person.id_number},
                        {field::mobile, "13800138000"}});
        // Scenarios are keyed by ID number, so a person without one gets a row in the workbook but
        // no scenario.
        if (!person.id_number.empty()) {
            scenario_map +=
                (scenario_map.size() > 1 ? ", \"" : "\"") + person.id_number + "\": " + scenario;
        }
    }
    standin_->control("scenarios", scenario_map + "}");
    const std::string path = (folder_.path() / "persons.xlsx").string();
    data::save_person_info(path, rows);
    return path;
}

BatchOptions BatchFixture::options(const std::string& input) {
    BatchOptions batch;
    batch.headless = true;
    batch.port = browser_->port();
    batch.browser_profile = browser_->options().profile_folder;
    batch.input_path = input;
    batch.output_path = (folder_.path() / "out" / "result.xlsx").string();
    batch.temp_output_path = (folder_.path() / "partial.xlsx").string();
    batch.portal = test_portal(standin_->origin());
    // Both callbacks capture this, so the batch must not report after the fixture is gone.
    batch.progress_callback = [this](std::size_t done, std::size_t total) {
        progress_.emplace_back(done, total);
    };
    batch.status_callback = [this](const std::string& text) { statuses_.push_back(text); };
    return batch;
}

std::vector<std::string> BatchFixture::column(const std::vector<PersonRecord>& records,
                                              const char* key) {
    std::vector<std::string> values;
    for (const auto& record : records) {
        values.push_back(field_of(record, key));
    }
    return values;
}

}  // namespace tessel::services::testing
