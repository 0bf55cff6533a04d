// A long job through the engine's lane seam, with scripted lookups in place of the browser's:
// what a person costs over the job's first and last persons while the partial result is kept
// on disk, how long a lane stands between one answer and its next lookup, and how often the
// partial result was written. See README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "file_watch.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_driver.hpp"
#include "timed_lane.hpp"

namespace tessel::bench {
namespace {

namespace fs = std::filesystem;

struct Settings {
    std::size_t persons = 50'000;
    std::vector<std::size_t> lanes = {1, 4};
    std::chrono::milliseconds lookup{50};
};

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::vector<PersonRecord> resident_sheet(std::size_t persons) {
    std::vector<PersonRecord> sheet;
    sheet.reserve(persons);
    for (std::size_t position = 0; position < persons; ++position) {
        sheet.push_back(
            {{field::full_name, "人" + std::to_string(position)},
             {field::id_number, "1101011990" + std::to_string(30'000'000 + position)},
             {field::mobile, "13800138000"},
             {field::address, "某市某区某街道某社区某小区 " + std::to_string(position)}});
    }
    return sheet;
}

// The gaps of the lanes between an answer and the same lane's next lookup, for the answers
// that came within [from, to).
std::vector<double> lane_gaps(const std::vector<std::vector<LookupSpan>>& lanes,
                              Clock::time_point from, Clock::time_point to) {
    std::vector<double> gaps;
    for (const auto& spans : lanes) {
        for (std::size_t index = 1; index < spans.size(); ++index) {
            const auto answered = spans[index - 1].answered;
            if (answered >= from && answered < to) {
                gaps.push_back(ms(spans[index].began - answered));
            }
        }
    }
    std::sort(gaps.begin(), gaps.end());
    return gaps;
}

std::string gap_figures(const std::vector<double>& gaps) {
    if (gaps.empty()) {
        return "-";
    }
    double sum = 0;
    for (const double gap : gaps) {
        sum += gap;
    }
    const double p999 = gaps[std::min(gaps.size() - 1, gaps.size() * 999 / 1000)];
    char text[96];
    std::snprintf(text, sizeof text, "mean %.2f, 99.9%% %.2f, max %.2f ms", sum / gaps.size(), p999,
                  gaps.back());
    return text;
}

std::size_t writes_within(const std::vector<Clock::time_point>& writes, Clock::time_point from,
                          Clock::time_point to) {
    return static_cast<std::size_t>(std::count_if(writes.begin(), writes.end(),
                                                  [&](auto at) { return at >= from && at <= to; }));
}

// One job of `persons` residents in `lanes` lanes; prints its figures.
bool run_job(const Settings& settings, std::size_t lanes, const fs::path& folder) {
    fs::create_directories(folder);
    const std::size_t persons = settings.persons;
    const std::size_t window = std::max<std::size_t>(1, persons / 10);
    services::BatchOptions options;
    options.input_path = (folder / "persons.xlsx").string();
    options.output_path = (folder / "result.xlsx").string();
    options.temp_output_path = (folder / "partial.xlsx").string();
    options.parallel_tabs = static_cast<int>(lanes);
    options.portal.timings.min_person_pause = tessel::Wait::Duration::zero();
    options.portal.timings.max_person_pause = tessel::Wait::Duration::zero();
    data::save_person_info(options.input_path, resident_sheet(persons));

    std::vector<Clock::time_point> reported(persons + 1);
    options.progress_callback = [&reported](std::size_t done, std::size_t) {
        reported.at(done) = Clock::now();
    };
    LaneLog log;
    const auto delay = settings.lookup;
    const auto open = [&log, delay](std::size_t count, services::StatusLine&,
                                    const std::stop_token& stop) {
        services::Lanes opened;
        for (std::size_t index = 0; index < count; ++index) {
            opened.push_back(std::make_unique<TimedLane>(
                count == 1 ? "" : "[页面" + std::to_string(index + 1) + "] ", delay, stop, log));
        }
        return opened;
    };

    std::vector<Clock::time_point> writes;
    Clock::time_point ended;
    {
        const FileWatch watch(*options.temp_output_path);
        services::drive_batch(options, open);
        ended = Clock::now();
        writes = watch.writes();
    }

    const auto first_from = reported[0];
    const auto first_to = reported[window];
    const auto last_from = reported[persons - window];
    const auto last_to = reported[persons];
    const double first_cost = ms(first_to - first_from) / static_cast<double>(window);
    const double last_cost = ms(last_to - last_from) / static_cast<double>(window);
    const auto spans = log.lanes();
    const std::size_t last_writes = writes_within(writes, last_from, last_to);
    const std::size_t result_rows = data::read_result_records(options.output_path).size();
    const std::size_t partial_rows = data::read_result_records(*options.temp_output_path).size();

    std::ostringstream out;
    out << "[partial result] " << lanes << " lane(s), " << persons << " persons, lookups of "
        << delay.count() << " ms, windows of " << window << " persons\n"
        << "[partial result]   a person costs: first window " << first_cost << " ms, last window "
        << last_cost << " ms, last/first " << last_cost / first_cost << " (lookup alone "
        << static_cast<double>(delay.count()) / lanes << " ms)\n"
        << "[partial result]   from an answer to the lane's next lookup: first window "
        << gap_figures(lane_gaps(spans, first_from, first_to)) << "; last window "
        << gap_figures(lane_gaps(spans, last_from, last_to)) << "\n"
        << "[partial result]   partial writes ended: " << writes.size() << " in all, "
        << writes_within(writes, first_from, first_to) << " in the first window, " << last_writes
        << " in the last (" << (last_writes ? ms(last_to - last_from) / last_writes : 0.0)
        << " ms apart, " << (last_writes ? static_cast<double>(window) / last_writes : 0.0)
        << " persons a write)\n"
        << "[partial result]   job " << ms(ended - first_from) / 1000 << " s, of which "
        << ms(ended - last_to) << " ms after the last person (final writes); rows: result "
        << result_rows << ", partial " << partial_rows << "\n";
    std::cerr << out.str() << std::flush;
    fs::remove_all(folder);
    return result_rows == persons && partial_rows == persons;
}

Settings settings_of(int argc, char** argv) {
    Settings settings;
    if (argc > 1) {
        settings.persons = std::max<std::size_t>(10, std::stoul(argv[1]));
    }
    if (argc > 2) {
        settings.lanes.clear();
        std::istringstream list(argv[2]);
        for (std::string item; std::getline(list, item, ',');) {
            settings.lanes.push_back(std::clamp<std::size_t>(std::stoul(item), 1, 4));
        }
    }
    if (argc > 3) {
        settings.lookup = std::chrono::milliseconds(std::stoul(argv[3]));
    }
    return settings;
}

}  // namespace
}  // namespace tessel::bench

int main(int argc, char** argv) {
    using namespace tessel::bench;
    const Settings settings = settings_of(argc, argv);
    const auto base =
        fs::temp_directory_path() /
        ("bench_partial_result_" + std::to_string(Clock::now().time_since_epoch().count()));
    bool right = true;
    for (const std::size_t lanes : settings.lanes) {
        right = run_job(settings, lanes, base / std::to_string(lanes)) && right;
    }
    fs::remove_all(base);
    if (!right) {
        std::cerr << "[partial result] a result did not hold every person\n";
        return 1;
    }
    return 0;
}
