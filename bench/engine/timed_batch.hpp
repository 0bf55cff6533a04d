#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/portal_standin.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::bench {

// What a batch showed at each person's progress report, in sheet order.
struct BatchFigures {
    // Milliseconds from one person's report to the next: the whole time of every person
    // after the first, the pause between persons included.
    std::vector<double> milliseconds_per_person;
    // Resident set size of this process at each person's report (the first person's too).
    std::vector<std::size_t> rss_kib;
};

// Makes every one of these ID numbers a resident on the stand-in, with its default answers.
void set_resident_scenarios(const services::testing::PortalStandIn& standin,
                            const std::vector<std::string>& id_numbers);

// Runs one batch of residents with these ID numbers on the stand-in, in a headless Chromium of
// its own, through handle_with_progress with the given timings; with `partial_writes` the
// partial result is rewritten after every person, as the desktop client has it. The engine's
// diagnostic lines go to a file of the batch's own. Throws when a person's result is not the
// stand-in's resident answer. `after_each_report`, when given, runs after each person's report.
BatchFigures run_timed_batch(const services::testing::PortalStandIn& standin,
                             const std::vector<std::string>& id_numbers,
                             const services::Timings& timings, bool partial_writes,
                             const std::function<void()>& after_each_report = {});

}  // namespace tessel::bench
