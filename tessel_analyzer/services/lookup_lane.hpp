#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/batch_run.hpp"

namespace tessel::services {

// One lookup tab of a batch: its payment tab on the payment query page, and its unit tab
// when the unit lookup is on.
struct LookupLane {
    crawler::Tab page;
    std::optional<crawler::Tab> unit_tab;
    crawler::Element app_main;
    // Leads the lane's diagnostic lines; empty when the batch has one lane.
    std::string tag;
};

// The lanes of a batch, all in the one browser: the first opens the portal and checks the
// login as a batch always has; the others open after that, so that they share the login.
struct BatchLanes {
    crawler::Browser browser;
    std::vector<LookupLane> lanes;
};

BatchLanes open_lanes(const BatchOptions& options, std::size_t count);

// Looks persons up in the lane until the run hands out no more, finishing each in the run.
// Every error ends the lane and halts the run with it; after a page fault the lane's tabs are
// closed, as the next run opens fresh ones. The other lanes' tabs stay open, as after every
// other end of a batch; the next run closes them.
void run_lane(BatchRun& run, const BatchOptions& options, const crawler::Browser& browser,
              const LookupLane& lane);

}  // namespace tessel::services
