#include "timed_batch.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "process_memory.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* RESIDENT_SCHEME = "城乡居民基本医疗保险";

// Sends std::cout to a file for the lifetime of the object.
class OutputToFile {
  public:
    explicit OutputToFile(const std::filesystem::path& path)
        : file_(path), previous_(std::cout.rdbuf(file_.rdbuf())) {}
    ~OutputToFile() { std::cout.rdbuf(previous_); }
    OutputToFile(const OutputToFile&) = delete;
    OutputToFile& operator=(const OutputToFile&) = delete;

  private:
    std::ofstream file_;
    std::streambuf* previous_;
};

std::string person_sheet(const std::filesystem::path& folder,
                         const std::vector<std::string>& id_numbers) {
    std::vector<PersonRecord> rows;
    rows.reserve(id_numbers.size());
    for (const auto& id_number : id_numbers) {
        rows.push_back({{field::full_name, "居民" + id_number.substr(14, 3)},
                        {field::id_number, id_number},
                        {field::mobile, "13800138000"}});
    }
    const std::string path = (folder / "persons.xlsx").string();
    data::save_person_info(path, rows);
    return path;
}

void check_results(const std::string& output_path, const std::vector<std::string>& id_numbers) {
    const auto records = data::load_result_records(output_path);
    if (records.size() != id_numbers.size()) {
        throw std::runtime_error("the result holds " + std::to_string(records.size()) +
                                 " rows for " + std::to_string(id_numbers.size()) + " persons");
    }
    for (const auto& record : records) {
        if (field_of(record, field::insurance_type) != RESIDENT_SCHEME) {
            throw std::runtime_error("unexpected result for " + field_of(record, field::id_number) +
                                     ": " + field_of(record, field::remark));
        }
    }
}

}  // namespace

void set_resident_scenarios(const services::testing::PortalStandIn& standin,
                            const std::vector<std::string>& id_numbers) {
    nlohmann::json scenarios = nlohmann::json::object();
    for (const auto& id_number : id_numbers) {
        scenarios[id_number] = {{"kind", "resident"}};
    }
    standin.control("scenarios", scenarios.dump());
}

BatchFigures run_timed_batch(const services::testing::PortalStandIn& standin,
                             const std::vector<std::string>& id_numbers,
                             const services::Timings& timings, bool partial_writes,
                             const std::function<void()>& after_each_report) {
    const crawler::testing::TempFolder folder;
    const crawler::testing::TestBrowser browser;

    services::BatchOptions batch;
    batch.headless = true;
    batch.port = browser.port();
    batch.browser_profile = browser.options().profile_folder;
    batch.input_path = person_sheet(folder.path(), id_numbers);
    batch.output_path = (folder.path() / "result.xlsx").string();
    if (partial_writes) {
        batch.temp_output_path = (folder.path() / "partial.xlsx").string();
    }
    batch.portal = services::PortalSettings{.origin = standin.origin(), .timings = timings};

    BatchFigures figures;
    Clock::time_point previous_report;
    batch.progress_callback = [&](std::size_t done, std::size_t) {
        if (done == 0) {
            return;
        }
        const auto now = Clock::now();
        if (done > 1) {
            figures.milliseconds_per_person.push_back(
                std::chrono::duration<double, std::milli>(now - previous_report).count());
        }
        previous_report = now;
        figures.rss_kib.push_back(resident_set_kib());
        if (after_each_report) {
            after_each_report();
        }
    };
    {
        const OutputToFile diagnostics(folder.path() / "diagnostics.txt");
        services::handle_with_progress(batch);
    }
    check_results(batch.output_path, id_numbers);
    return figures;
}

}  // namespace tessel::bench
