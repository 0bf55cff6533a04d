// Persons per minute of one batch looked up in 1, 2, 3 and 4 tabs, with the browser's and the
// program's memory and where the CPU time goes, on the portal stand-in with delayed answers
// and the program's default timings (see README.md). Not a test: run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "id_numbers.hpp"
#include "lane_timeline.hpp"
#include "statistics.hpp"
#include "timed_batch.hpp"

using namespace std::chrono_literals;

namespace {

using tessel::bench::BatchFigures;
using tessel::bench::percentile;
using tessel::bench::UsageSample;

// Also sets the smallest batch that main accepts: 4 * 4 = 16 persons.
constexpr int MAX_TABS = 4;
constexpr tessel::bench::AnswerDelays ANSWER_DELAYS{.min_ms = 30, .max_ms = 300};
// The steady part of each batch has to be long enough to hold two samples at this spacing, or
// samples_within throws.
constexpr std::chrono::milliseconds USAGE_INTERVAL{1000};

// The part of a batch in which every tab is looking persons up: from the report by which each
// tab has finished one person to the last report before the first tab runs out of persons.
struct SteadyWindow {
    double from_seconds = 0;
    double to_seconds = 0;
    // Persons reported after from_seconds, up to and including to_seconds. The report at
    // from_seconds opens the window and is not counted.
    std::size_t persons = 0;
};

SteadyWindow steady_window(const BatchFigures& figures, int tabs) {
    const auto& reports = figures.report_seconds;
    // With 120 reports and 4 tabs, first is 3 and last is 116, which gives 113 persons. After
    // report 116 only three persons are left for four tabs. With 1 tab the window runs from report
    // 0 to report 119.
    const std::size_t first = static_cast<std::size_t>(tabs) - 1;
    const std::size_t last = reports.size() - static_cast<std::size_t>(tabs);
    if (last <= first) {
        throw std::runtime_error("too few persons for " + std::to_string(tabs) + " tabs");
    }
    return {reports[first], reports[last], last - first};
}

std::vector<UsageSample> samples_within(const std::vector<UsageSample>& usage,
                                        const SteadyWindow& window) {
    std::vector<UsageSample> inside;
    for (const auto& sample : usage) {
        if (sample.seconds >= window.from_seconds && sample.seconds <= window.to_seconds) {
            inside.push_back(sample);
        }
    }
    // The CPU figures are differences between the first and the last sample; with a single sample
    // the time between them would be zero, and measure divides by it.
    if (inside.size() < 2) {
        throw std::runtime_error("fewer than two usage samples within the steady part");
    }
    return inside;
}

// `value` picks the figure to take the median of. It is a plain function pointer, so the lambdas
// passed in must not capture anything.
double median_of(const std::vector<UsageSample>& samples, double (*value)(const UsageSample&)) {
    std::vector<double> values;
    for (const auto& sample : samples) {
        values.push_back(value(sample));
    }
    return percentile(values, 0.5);
}

double mib(std::size_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

struct SettingFigures {
    int tabs = 0;
    double persons_per_minute = 0;
    // Covers all reports and the whole of total_seconds, so unlike persons_per_minute it includes
    // the time before and after the steady part.
    double job_persons_per_minute = 0;
    // Seconds per person of a tab: the lookup, and from its outcome to the tab's next person.
    double lookup_mean = 0;
    double lookup_p90 = 0;
    double between_mean = 0;
    // PSS divides each shared page among the processes that map it, so it can be added up over the
    // browser's processes. RSS counts a shared page in full for every one of them and adds up to
    // more.
    double browser_pss_mib = 0;
    double browser_rss_mib = 0;
    double browser_processes = 0;
    double program_rss_mib = 0;
    // CPU milliseconds per looked-up person in the steady part.
    double program_cpu_ms = 0;
    double browser_cpu_ms = 0;
    double standin_cpu_ms = 0;
    // CPU seconds of the three together per second of the steady part.
    double cores_busy = 0;
};

// Combines three sources: the report times give the steady window and the rates, the usage samples
// within that window give memory and CPU time, and the job's lines give the lookup and gap times.
SettingFigures measure(const BatchFigures& figures, int tabs) {
    const SteadyWindow window = steady_window(figures, tabs);
    const auto samples = samples_within(figures.usage, window);
    const UsageSample& first = samples.front();
    const UsageSample& last = samples.back();
    const double sampled_seconds = last.seconds - first.seconds;
    // The samples seldom fall on the window's edges, so the persons are scaled down to the time
    // the samples span, taking the rate as even. With 113 persons in 100 s and samples 98 s apart,
    // that makes about 110.7 persons.
    const double persons_sampled = static_cast<double>(window.persons) * sampled_seconds /
                                   (window.to_seconds - window.from_seconds);
    // `before` and `after` are readings of a running CPU total in seconds. A rise of 20 s over 100
    // persons gives 200 ms per person.
    const auto cpu_ms_per_person = [&](double before, double after) {
        return 1000.0 * (after - before) / persons_sampled;
    };
    // Taken from all lines of the batch, not only those within the steady window, so these means
    // also cover its first and last persons.
    const tessel::bench::LaneTimes lanes = tessel::bench::lane_times(figures.lines);

    SettingFigures result;
    result.tabs = tabs;
    result.persons_per_minute =
        60.0 * static_cast<double>(window.persons) / (window.to_seconds - window.from_seconds);
    result.job_persons_per_minute =
        60.0 * static_cast<double>(figures.report_seconds.size()) / figures.total_seconds;
    result.lookup_mean = tessel::bench::mean(lanes.lookup_seconds);
    result.lookup_p90 = percentile(lanes.lookup_seconds, 0.9);
    result.between_mean = tessel::bench::mean(lanes.between_seconds);
    result.browser_pss_mib =
        median_of(samples, [](const UsageSample& s) { return mib(s.browser.pss_kib); });
    result.browser_rss_mib =
        median_of(samples, [](const UsageSample& s) { return mib(s.browser.rss_kib); });
    result.browser_processes = median_of(
        samples, [](const UsageSample& s) { return static_cast<double>(s.browser.processes); });
    result.program_rss_mib =
        median_of(samples, [](const UsageSample& s) { return mib(s.program_rss_kib); });
    result.program_cpu_ms = cpu_ms_per_person(first.program_cpu_seconds, last.program_cpu_seconds);
    result.browser_cpu_ms = cpu_ms_per_person(first.browser.cpu_seconds, last.browser.cpu_seconds);
    result.standin_cpu_ms = cpu_ms_per_person(first.standin.cpu_seconds, last.standin.cpu_seconds);
    result.cores_busy =
        (last.program_cpu_seconds - first.program_cpu_seconds + last.browser.cpu_seconds -
         first.browser.cpu_seconds + last.standin.cpu_seconds - first.standin.cpu_seconds) /
        sampled_seconds;
    return result;
}

// The first entry must be the one-tab setting, since the ratio and the added memory per tab are
// measured against it. The list must not be empty.
void print_figures(const std::vector<SettingFigures>& settings) {
    const SettingFigures& one = settings.front();
    std::printf("%4s %9s %6s %9s %17s %8s %10s\n", "tabs", "pers/min", "ratio", "job p/min",
                "lookup s mean/p90", "gap s", "tabs/cycle");
    for (const auto& s : settings) {
        // What the tabs would give if each only ever looked up and paused: tabs persons per
        // mean lookup plus mean gap.
        const double cycle_rate = 60.0 * s.tabs / (s.lookup_mean + s.between_mean);
        // Two tabs with a mean lookup of 4 s and a mean gap of 2 s have a cycle rate of 60 * 2 / 6
        // = 20 persons per minute, to be compared with the measured rate in the second column.
        std::printf("%4d %9.1f %6.2f %9.1f %10.2f / %4.2f %8.2f %10.1f\n", s.tabs,
                    s.persons_per_minute, s.persons_per_minute / one.persons_per_minute,
                    s.job_persons_per_minute, s.lookup_mean, s.lookup_p90, s.between_mean,
                    cycle_rate);
    }
    std::printf("\nMemory (medians over the steady part; MiB) and CPU time per person (ms):\n");
    std::printf("%4s %12s %10s %6s %12s %8s | %8s %8s %8s %6s\n", "tabs", "browser PSS",
                "(RSS sum)", "procs", "+PSS per tab", "program", "program", "browser", "stand-in",
                "cores");
    for (const auto& s : settings) {
        // The growth over one tab is spread evenly over the added tabs: 600 MiB with one tab and
        // 900 MiB with four gives 100 MiB per tab. The one-tab row is set to 0, as its divisor
        // would be zero.
        const double added = s.tabs == 1 ? 0.0
                                         : (s.browser_pss_mib - one.browser_pss_mib) /
                                               static_cast<double>(s.tabs - 1);
        std::printf("%4d %12.1f %10.1f %6.0f %12.1f %8.1f | %8.1f %8.1f %8.1f %6.2f\n", s.tabs,
                    s.browser_pss_mib, s.browser_rss_mib, s.browser_processes, added,
                    s.program_rss_mib, s.program_cpu_ms, s.browser_cpu_ms, s.standin_cpu_ms,
                    s.cores_busy);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::size_t persons = 120;
        bool headless = true;
        for (int index = 1; index < argc; ++index) {
            if (std::strcmp(argv[index], "--headed") == 0) {
                headless = false;
            } else {
                persons = std::stoul(argv[index]);
            }
        }
        if (persons < 4 * MAX_TABS) {
            throw std::invalid_argument(
                "usage: bench_parallel_tabs [persons per setting, at least 16] [--headed]");
        }
        const auto ids = tessel::bench::generated_id_numbers(persons);
        const tessel::services::testing::PortalStandIn standin;
        tessel::bench::set_resident_scenarios(standin, ids, ANSWER_DELAYS);

        std::printf(
            "%zu persons per setting, %s Chromium, default timings (pause between persons "
            "%.1f to %.1f s), each answer delayed %d to %d ms\n",
            persons, headless ? "headless" : "headed",
            std::chrono::duration<double>(tessel::services::Timings{}.min_person_pause).count(),
            std::chrono::duration<double>(tessel::services::Timings{}.max_person_pause).count(),
            ANSWER_DELAYS.min_ms, ANSWER_DELAYS.max_ms);
        std::fflush(stdout);
        std::vector<SettingFigures> settings;
        for (int tabs = 1; tabs <= MAX_TABS; ++tabs) {
            tessel::bench::BatchSetup setup;
            setup.parallel_tabs = tabs;
            setup.headless = headless;
            setup.keep_lines = true;
            setup.usage_interval = USAGE_INTERVAL;
            const BatchFigures figures = tessel::bench::run_timed_batch(standin, ids, setup);
            settings.push_back(measure(figures, tabs));
            std::fprintf(stderr, "%d tab(s): %.1f persons per minute, job %.0f s\n", tabs,
                         settings.back().persons_per_minute, figures.total_seconds);
        }
        print_figures(settings);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_parallel_tabs: " << error.what() << "\n";
        return 1;
    }
}
