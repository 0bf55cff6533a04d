#include "tessel_analyzer/services/person_query.hpp"

#include <algorithm>
#include <thread>

#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_run.hpp"
#include "tessel_analyzer/services/lookup_lane.hpp"

namespace tessel::services {
namespace {

// One lane runs on the calling thread, as a batch always has; several run a thread each.
void run_lanes(BatchRun& run, const BatchOptions& options, const BatchLanes& opened) {
    if (opened.lanes.size() == 1) {
        run_lane(run, options, opened.browser, opened.lanes.front());
        return;
    }
    std::vector<std::thread> threads;
    for (const LookupLane& lane : opened.lanes) {
        threads.emplace_back(
            [&run, &options, &opened, &lane] { run_lane(run, options, opened.browser, lane); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace

std::string handle_with_progress(const BatchOptions& options) {
    std::vector<PersonRecord> people = data::load_person_info(options.input_path);
    const std::size_t total = people.size();
    // Before any lookup: a result that cannot be written must not cost the user the job.
    data::check_result_path(options.output_path);
    if (options.temp_output_path && *options.temp_output_path != options.output_path) {
        data::check_result_path(*options.temp_output_path);
    }
    ResumePoint resume = resume_point(people, options.processed_people, options.processed_count);
    if (options.progress_callback) {
        options.progress_callback(resume.done, total);
    }

    const auto lane_count =
        static_cast<std::size_t>(std::clamp(options.parallel_tabs, 1, config::MAX_PARALLEL_TABS));
    const BatchLanes opened = open_lanes(options, lane_count);
    BatchRun run(options, std::move(people), std::move(resume), lane_count);
    run_lanes(run, options, opened);
    run.conclude();
    return options.output_path;
}

std::string handle(bool headless, int port, const std::string& input_path,
                   const std::string& output_path, const std::optional<std::string>& login_mobile) {
    BatchOptions options;
    options.headless = headless;
    options.port = port;
    options.input_path = input_path;
    options.output_path = output_path;
    options.login_mobile = login_mobile;
    return handle_with_progress(options);
}

}  // namespace tessel::services
