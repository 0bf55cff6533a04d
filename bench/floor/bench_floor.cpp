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
#include "support/test_browser.hpp"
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

// The indices of the reports that open and close the steady part of a job of `reports` persons.
struct SteadyMarks {
    std::size_t first = 0;
    std::size_t last = 0;
};

SteadyMarks steady_marks(std::size_t reports) {
    return {static_cast<std::size_t>(STEADY_FROM * static_cast<double>(reports)),
            static_cast<std::size_t>(STEADY_TO * static_cast<double>(reports))};
}

// Processor seconds used so far, read at each person's report.
struct ReportUsage {
    // This process: the program.
    std::vector<double> program;
    // The browser (all its processes) and the stand-in, read only at the steady marks, as a
    // walk of /proc costs the program more than a person's lookups.
    std::vector<double> browser;
    std::vector<double> standin;
};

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
    // Processor time a person between the steady marks (browser and stand-in: -1 when the
    // job reported another number of persons than it had).
    double program_cpu_ms = 0;
    double browser_cpu_ms = -1;
    double standin_cpu_ms = -1;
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

SettingFigures measure(const BatchFigures& figures, const ReportUsage& usage, int tabs,
                       const std::map<std::string, tessel::bench::PersonDelays>& delays,
                       const tessel::bench::PrescribedWaits& waits) {
    const auto& reports = figures.report_seconds;
    const auto [first, last] = steady_marks(reports.size());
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

    const auto persons = static_cast<double>(last - first);
    setting.program_cpu_ms = 1000.0 * (usage.program[last] - usage.program[first]) / persons;
    if (usage.browser.size() == 2 && usage.standin.size() == 2) {
        setting.browser_cpu_ms = 1000.0 * (usage.browser[1] - usage.browser[0]) / persons;
        setting.standin_cpu_ms = 1000.0 * (usage.standin[1] - usage.standin[0]) / persons;
    }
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
    std::printf(
        "processor time a person (steady part): program %.1f ms, browser %.1f ms, "
        "stand-in %.1f ms; processors busy: %.2f\n",
        s.program_cpu_ms, s.browser_cpu_ms, s.standin_cpu_ms,
        (s.program_cpu_ms + s.browser_cpu_ms + s.standin_cpu_ms) / 1000.0 / s.steady_seconds);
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
            setup.port = tessel::crawler::testing::free_port();
            // Read at each report, in place of the usage sampler, whose reads of the browser's
            // memory maps every second would count as the program's processor time; the
            // browser and the stand-in only at the steady marks, the walk of /proc outside the
            // program's part between them.
            const SteadyMarks marks = steady_marks(arguments.persons);
            ReportUsage usage;
            const auto others = [&] {
                usage.browser.push_back(
                    tessel::bench::process_group_usage(tessel::bench::browser_processes(setup.port))
                        .cpu_seconds);
                usage.standin.push_back(tessel::bench::process_group_usage(
                                            tessel::bench::own_children_with("portal-server.js"))
                                            .cpu_seconds);
            };
            setup.after_each_report = [&] {
                const std::size_t index = usage.program.size();
                if (index == marks.first) {
                    others();
                }
                usage.program.push_back(tessel::bench::own_cpu_seconds());
                if (index == marks.last) {
                    others();
                }
            };
            const BatchFigures figures = tessel::bench::run_timed_batch(standin, ids, setup);
            settings.push_back(measure(figures, usage, tabs, delays, waits));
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
