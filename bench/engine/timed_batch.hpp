#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/portal_standin.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "timed_lines.hpp"
#include "usage_sampler.hpp"

namespace tessel::bench {

// How one timed batch runs. The defaults are a plain batch on one tab in headless Chromium.
struct BatchSetup {
    services::Timings timings;
    // Rewrite the partial result after every person, as the desktop client has it.
    bool partial_writes = false;
    int parallel_tabs = 1;
    // The browser's DevTools port; zero: a free one.
    int port = 0;
    // Also look up the insurance unit of every resident.
    bool unit_lookup = false;
    // A browser without windows; otherwise it needs a display (e.g. xvfb-run).
    bool headless = true;
    // Keep the engine's diagnostic lines with their times (BatchFigures::lines).
    bool keep_lines = false;
    // Sample the memory and CPU time of the program, the browser and the stand-in this often;
    // zero: no sampling.
    std::chrono::milliseconds usage_interval{0};
    // Runs after each person's progress report, inside the report.
    std::function<void()> after_each_report;
};

// What a batch showed, in the order things happened.
struct BatchFigures {
    // Milliseconds from one person's report to the next: the whole time of every person
    // after the first, the pause between persons included.
    std::vector<double> milliseconds_per_person;
    // The start of the batch, before the browser starts.
    std::chrono::steady_clock::time_point start;
    // Seconds from the start of the batch to each person's report, the first person's too.
    std::vector<double> report_seconds;
    // Resident set size of this process at each person's report (the first person's too).
    std::vector<std::size_t> rss_kib;
    // Seconds from the start to the end of the batch, the final write included.
    double total_seconds = 0;
    // With BatchSetup::keep_lines: the engine's diagnostic lines.
    std::vector<TimedLine> lines;
    // With BatchSetup::usage_interval: the samples, their times counted from the batch's start.
    std::vector<UsageSample> usage;
};

// Answer delays of the stand-in, drawn per person and per answer from a fixed sequence of
// pseudo-random numbers, so that every run gets the same ones.
struct AnswerDelays {
    int min_ms = 0;
    int max_ms = 0;
};

// Makes every one of these ID numbers a resident on the stand-in, with its default answers,
// each of a payment lookup's two answers delayed by `delays`.
void set_resident_scenarios(const services::testing::PortalStandIn& standin,
                            const std::vector<std::string>& id_numbers,
                            const AnswerDelays& delays = {});

// Runs one batch of residents with these ID numbers on the stand-in through
// handle_with_progress, which starts a browser of its own (quit at the end) as the program
// does. The engine's diagnostic lines go to a file of the batch's own. Throws when a person's
// result is not the stand-in's resident answer.
BatchFigures run_timed_batch(const services::testing::PortalStandIn& standin,
                             const std::vector<std::string>& id_numbers, const BatchSetup& setup);

}  // namespace tessel::bench
