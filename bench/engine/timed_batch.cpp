#include "timed_batch.hpp"

#include <chrono>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "browser_at_port.hpp"
#include "process_memory.hpp"
#include "resident_sheet.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

void set_resident_scenarios(const services::testing::PortalStandIn& standin,
                            const std::vector<std::string>& id_numbers,
                            const AnswerDelays& delays) {
    std::mt19937 generator(20261217);
    // Both bounds can be drawn, and min_ms must not exceed max_ms.
    std::uniform_int_distribution<int> delay(delays.min_ms, delays.max_ms);
    nlohmann::json scenarios = nlohmann::json::object();
    for (const auto& id_number : id_numbers) {
        nlohmann::json scenario = {{"kind", "resident"}};
        // With a maximum of 0 the scenario holds its kind and nothing else.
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
    batch.port = setup.port != 0 ? setup.port : crawler::testing::free_port();
    batch.browser_profile = folder.path() / "profile";
    batch.input_path = write_resident_sheet(folder.path(), id_numbers);
    batch.output_path = (folder.path() / "result.xlsx").string();
    if (setup.partial_writes) {
        batch.temp_output_path = (folder.path() / "partial.xlsx").string();
    }
    batch.parallel_tabs = setup.parallel_tabs;
    batch.search_personal_info = setup.unit_lookup;
    batch.portal = services::PortalSettings{.origin = standin.origin(), .timings = setup.timings};

    BatchFigures figures;
    const auto start = Clock::now();
    figures.start = start;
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
    check_resident_rows(batch.output_path, id_numbers);
    return figures;
}

}  // namespace tessel::bench
