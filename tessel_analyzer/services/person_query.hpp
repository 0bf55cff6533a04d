#pragma once

#include <optional>
#include <string>

#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/result_writer.hpp"

namespace tessel::services {

// Runs one batch: reads the persons, skips those an earlier run finished, opens the portal,
// looks every further person with an ID number up, writes the partial result after each and
// the final result at the end. Gives the output path. Ends with ContinueFetchError after a
// page fault, InterruptedError when the stop check asks, and passes every other error on.
// With several lookup tabs, persons are handed out to them in sheet order and the result is
// the same as with one; a page fault, a stop or an error in one tab lets the others finish
// the person they are on, and their rows are written before the batch ends.
std::string handle_with_progress(const BatchOptions& options);

// The plain batch entry: handle_with_progress with these settings, no partial result, no
// earlier records, no callbacks and without the unit lookup.
std::string handle(bool headless = false, int port = config::DEFAULT_PORT,
                   const std::string& input_path = config::INPUT_EXCEL_PATH,
                   const std::string& output_path = config::OUTPUT_EXCEL_PATH,
                   const std::optional<std::string>& login_mobile = std::nullopt);

}  // namespace tessel::services
