#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/lane.hpp"
#include "tessel_analyzer/services/status_line.hpp"

namespace tessel::services {

// Opens the lookup lanes of a batch, `count` of them, once its persons are read and its
// starting progress is reported; the login check reports through `status`. Every wait of the
// lanes ends at once when `stop`, the batch's stop, is asked for.
using LaneOpener =
    std::function<Lanes(std::size_t count, StatusLine& status, const std::stop_token& stop)>;

// One batch over the lanes that `open_lanes` gives: reads the persons, works out where an
// earlier run left off, hands the persons out to the lanes, merges each answer into the
// person's row, writes the partial result after each person and the final result at the end
// (see handle_with_progress).
std::string drive_batch(const BatchOptions& options, const LaneOpener& open_lanes);

}  // namespace tessel::services
