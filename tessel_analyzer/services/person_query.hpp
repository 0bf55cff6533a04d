#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::services {

// The one lock over the result workbook: held for every write of a batch and by whoever
// copies the partial result while a batch runs.
std::mutex& result_file_lock();

// Runs one batch: reads the persons, skips those an earlier run finished, opens the portal,
// looks every further person with an ID number up, writes the partial result after each and
// the final result at the end. Gives the output path. Ends with ContinueFetchError after a
// page fault, InterruptedError when the stop check asks, and passes every other error on.
std::string handle_with_progress(const BatchOptions& options);

// The plain batch entry: handle_with_progress with these settings, no partial result, no
// earlier records, no callbacks and without the unit lookup.
std::string handle(bool headless = false, int port = config::DEFAULT_PORT,
                   const std::string& input_path = config::INPUT_EXCEL_PATH,
                   const std::string& output_path = config::OUTPUT_EXCEL_PATH,
                   const std::optional<std::string>& login_mobile = std::nullopt);

}  // namespace tessel::services
