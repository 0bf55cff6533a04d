#include "timed_batch.hpp"

#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "process_memory.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* RESIDENT_SCHEME = "城乡居民基本医疗保险";

// The browser that the batch starts on `port`, quit with the object however the batch ends.
class BrowserAtPort {
  public:
    explicit BrowserAtPort(int port) : port_(port) {}
    ~BrowserAtPort() {
        try {
            crawler::quit_browser_at(port_);
        } catch (const std::exception&) {
            // Already gone.
        }
    }
    BrowserAtPort(const BrowserAtPort&) = delete;
    BrowserAtPort& operator=(const BrowserAtPort&) = delete;

  private:
    int port_;
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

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
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& record = records[index];
        if (field_of(record, field::id_number) != id_numbers[index] ||
            field_of(record, field::insurance_type) != RESIDENT_SCHEME) {
            throw std::runtime_error("unexpected result in row " + std::to_string(index + 1) +
                                     " for " + field_of(record, field::id_number) + ": " +
                                     field_of(record, field::remark));
        }
    }
}

}  // namespace

void set_resident_scenarios(const services::testing::PortalStandIn& standin,
                            const std::vector<std::string>& id_numbers,
                            const AnswerDelays& delays) {
    std::mt19937 generator(20261217);
    std::uniform_int_distribution<int> delay(delays.min_ms, delays.max_ms);
    nlohmann::json scenarios = nlohmann::json::object();
    for (const auto& id_number : id_numbers) {
        nlohmann::json scenario = {{"kind", "resident"}};
        if (delays.max_ms > 0) {
            for (const char* api : {"queryPsnBaseInfoByCertno", "queryUrbmiClctDetl"}) {
                scenario["responses"][api]["delayMs"] = delay(generator);
            }
        }
        scenarios[id_number] = scenario;
    }
    standin.control("scenarios", scenarios.dump());
}

BatchFigures run_timed_batch(const services::testing::PortalStandIn& standin,
                             const std::vector<std::string>& id_numbers, const BatchSetup& setup) {
    const crawler::testing::TempFolder folder;

    services::BatchOptions batch;
    batch.headless = setup.headless;
    batch.port = crawler::testing::free_port();
    batch.browser_profile = folder.path() / "profile";
    batch.input_path = person_sheet(folder.path(), id_numbers);
    batch.output_path = (folder.path() / "result.xlsx").string();
    if (setup.partial_writes) {
        batch.temp_output_path = (folder.path() / "partial.xlsx").string();
    }
    batch.parallel_tabs = setup.parallel_tabs;
    batch.portal = services::PortalSettings{.origin = standin.origin(), .timings = setup.timings};

    BatchFigures figures;
    const auto start = Clock::now();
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
        figures.report_seconds.push_back(seconds_between(start, now));
        figures.rss_kib.push_back(resident_set_kib());
        if (setup.after_each_report) {
            setup.after_each_report();
        }
    };
    {
        const BrowserAtPort browser(batch.port);
        std::optional<UsageSampler> sampler;
        if (setup.usage_interval.count() > 0) {
            sampler.emplace(batch.port, setup.usage_interval, start);
        }
        const CoutCapture diagnostics(folder.path() / "diagnostics.txt", setup.keep_lines);
        services::handle_with_progress(batch);
        figures.total_seconds = seconds_between(start, Clock::now());
        figures.lines = diagnostics.lines();
        if (sampler) {
            figures.usage = sampler->stop();
        }
    }
    check_results(batch.output_path, id_numbers);
    return figures;
}

}  // namespace tessel::bench
