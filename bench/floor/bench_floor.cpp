// How far a job on the portal stand-in runs above its floor: the time that the lookups'
// prescribed waits and the portal's answers set. For each number of tabs it splits each lane's
// time per person into prescribed waits, the portal's answers and the rest, and prints the
// steady state beside the floor (see README.md). Not a test: run by hand.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "answer_delays.hpp"
#include "floor_model.hpp"
#include "id_numbers.hpp"
#include "lane_segments.hpp"
#include "process_memory.hpp"
#include "tessel_analyzer/services/login_wait.hpp"
#include "timed_batch.hpp"

namespace {

using tessel::bench::BatchFigures;
using tessel::bench::FloorShare;
using tessel::bench::SEGMENT_NAMES;
using tessel::bench::SEGMENTS;

// The steady state: the rows reported between these shares of the job.
constexpr double STEADY_FROM = 0.1;
constexpr double STEADY_TO = 0.9;

struct Arguments {
    std::size_t persons = 225;
    std::vector<int> tabs = {1, 4};
    tessel::bench::LatencyRange latency;
    bool headless = true;
    // The result rewritten after every person, as tessel-query does.
    bool partial_writes = true;
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments arguments;
    const std::string usage =
        "usage: bench_floor [persons, at least 40] [--tabs 1,4] [--latency MIN-MAX ms] "
        "[--headed] [--no-partial-writes]";
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const bool has_value = index + 1 < argc;
        if (argument == "--headed") {
            arguments.headless = false;
        } else if (argument == "--no-partial-writes") {
            arguments.partial_writes = false;
        } else if (argument == "--tabs" && has_value) {
            arguments.tabs.clear();
            std::stringstream list(argv[++index]);
            for (std::string item; std::getline(list, item, ',');) {
                arguments.tabs.push_back(std::stoi(item));
            }
        } else if (argument == "--latency" && has_value) {
            const std::string range = argv[++index];
            const auto dash = range.find('-');
            arguments.latency.min_ms = std::stoi(range.substr(0, dash));
            arguments.latency.max_ms = dash == std::string::npos
                                           ? arguments.latency.min_ms
                                           : std::stoi(range.substr(dash + 1));
        } else if (!argument.empty() && argument.front() != '-') {
            arguments.persons = std::stoul(argument);
        } else {
            throw std::invalid_argument(usage);
        }
    }
    if (arguments.persons < 40 || arguments.tabs.empty() ||
        arguments.latency.min_ms > arguments.latency.max_ms || arguments.latency.min_ms < 0) {
        throw std::invalid_argument(usage);
    }
    return arguments;
}

// The processors this process may run on, as Linux lists them ("0-14", "0,1").
std::string allowed_processors() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cpus_allowed_list:", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", 18));
        }
    }
    return "?";
}

struct SettingFigures {
    int tabs = 0;
    // Seconds per person of the whole job between the steady marks.
    double steady_seconds = 0;
    std::size_t lane_persons = 0;
    // Means per person of one lane, by stretch.
    std::array<double, SEGMENTS> measured{};
    std::array<FloorShare, SEGMENTS> floor{};
    // The program's processor time a person between the steady marks.
    double program_cpu_ms = 0;
};

double lane_total(const std::array<double, SEGMENTS>& seconds) {
    double total = 0;
    for (const double value : seconds) {
        total += value;
    }
    return total;
}

double floor_total(const std::array<FloorShare, SEGMENTS>& floor) {
    double total = 0;
    for (const auto& share : floor) {
        total += share.prescribed + share.portal;
    }
    return total;
}

// The floor per person of the whole job: each lane's floor per person, shared by the lanes.
double job_floor(const SettingFigures& setting) {
    return floor_total(setting.floor) / setting.tabs;
}

SettingFigures measure(const BatchFigures& figures, const std::vector<double>& cpu_seconds,
                       int tabs, const std::map<std::string, tessel::bench::PersonDelays>& delays,
                       const tessel::bench::PrescribedWaits& waits) {
    const auto& reports = figures.report_seconds;
    const auto first = static_cast<std::size_t>(STEADY_FROM * static_cast<double>(reports.size()));
    const auto last = static_cast<std::size_t>(STEADY_TO * static_cast<double>(reports.size()));
    SettingFigures setting;
    setting.tabs = tabs;
    setting.steady_seconds = (reports[last] - reports[first]) / static_cast<double>(last - first);

    // Only the persons a lane took within the steady part.
    const auto seconds_of = [&](std::chrono::steady_clock::time_point at) {
        return std::chrono::duration<double>(at - figures.start).count();
    };
    for (const auto& person : tessel::bench::lane_persons(figures.lines)) {
        const double taken = seconds_of(person.taken);
        if (taken < reports[first] || taken > reports[last]) {
            continue;
        }
        const auto floor = tessel::bench::person_floor(waits, delays.at(person.id_number));
        for (std::size_t index = 0; index < SEGMENTS; ++index) {
            setting.measured[index] += person.seconds[index];
            setting.floor[index].prescribed += floor[index].prescribed;
            setting.floor[index].portal += floor[index].portal;
        }
        ++setting.lane_persons;
    }
    if (setting.lane_persons == 0) {
        throw std::runtime_error("no lane went through a whole person within the steady part");
    }
    const auto count = static_cast<double>(setting.lane_persons);
    for (std::size_t index = 0; index < SEGMENTS; ++index) {
        setting.measured[index] /= count;
        setting.floor[index].prescribed /= count;
        setting.floor[index].portal /= count;
    }

    setting.program_cpu_ms =
        1000.0 * (cpu_seconds[last] - cpu_seconds[first]) / static_cast<double>(last - first);
    return setting;
}

void print_setting(const SettingFigures& s) {
    std::printf("\n%d tab(s): steady %.3f s a person, floor %.3f s a person, ratio %.2f\n", s.tabs,
                s.steady_seconds, job_floor(s), s.steady_seconds / job_floor(s));
    std::printf("one lane, means over its %zu persons in the steady part (s):\n", s.lane_persons);
    std::printf("  %-27s %9s %10s %7s %7s\n", "stretch", "measured", "prescribed", "portal",
                "rest");
    double prescribed = 0;
    double portal = 0;
    for (std::size_t index = 0; index < SEGMENTS; ++index) {
        const FloorShare& floor = s.floor[index];
        std::printf("  %-27s %9.3f %10.3f %7.3f %7.3f\n", SEGMENT_NAMES[index], s.measured[index],
                    floor.prescribed, floor.portal,
                    s.measured[index] - floor.prescribed - floor.portal);
        prescribed += floor.prescribed;
        portal += floor.portal;
    }
    const double measured = lane_total(s.measured);
    std::printf("  %-27s %9.3f %10.3f %7.3f %7.3f\n", "a person", measured, prescribed, portal,
                measured - prescribed - portal);
    std::printf("  lane time / steady time of the job: %.2f tabs at work\n",
                measured / s.steady_seconds);
    std::printf("the program's processor time a person (steady part): %.1f ms\n", s.program_cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parse_arguments(argc, argv);
        const auto ids = tessel::bench::generated_id_numbers(arguments.persons);
        const tessel::services::testing::PortalStandIn standin;
        const auto delays = tessel::bench::set_delayed_residents(standin, ids, arguments.latency);
        const tessel::services::BatchOptions defaults;
        const auto waits = tessel::bench::prescribed_waits(
            tessel::services::Timings{}, tessel::services::waits_for_login(defaults));

        std::printf(
            "%zu residents with the unit lookup, %s Chromium, default timings, %s, each of the "
            "five answers after %d to %d ms; processors allowed: %s\n",
            arguments.persons, arguments.headless ? "headless" : "headed",
            arguments.partial_writes ? "the result rewritten after each person"
                                     : "no partial writes",
            arguments.latency.min_ms, arguments.latency.max_ms, allowed_processors().c_str());
        std::fflush(stdout);
        std::vector<SettingFigures> settings;
        for (const int tabs : arguments.tabs) {
            tessel::bench::BatchSetup setup;
            setup.parallel_tabs = tabs;
            setup.unit_lookup = true;
            setup.headless = arguments.headless;
            setup.partial_writes = arguments.partial_writes;
            setup.keep_lines = true;
            // Read at each report, in place of the usage sampler, whose reads of the browser's
            // memory maps would count as the program's processor time.
            std::vector<double> cpu_seconds;
            setup.after_each_report = [&] {
                cpu_seconds.push_back(tessel::bench::own_cpu_seconds());
            };
            const BatchFigures figures = tessel::bench::run_timed_batch(standin, ids, setup);
            settings.push_back(measure(figures, cpu_seconds, tabs, delays, waits));
            print_setting(settings.back());
            std::fflush(stdout);
        }
        for (const auto& s : settings) {
            if (s.tabs != settings.front().tabs) {
                std::printf("\n%d tabs / %d tab(s) in the steady state: %.2f times as fast\n",
                            s.tabs, settings.front().tabs,
                            settings.front().steady_seconds / s.steady_seconds);
            }
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_floor: " << error.what() << "\n";
        return 1;
    }
}
