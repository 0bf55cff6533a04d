#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

// The one lock over the result workbook: held for every write of a batch and by whoever
// copies the partial result while a batch runs.
std::mutex& result_file_lock();

// Writes a batch's result workbook, whole, under result_file_lock. A value cut to fit a cell
// gets one diagnostic line, at the first write that holds it. What the write used for a while
// (the workbook, and the file read back) is handed back to the system afterwards.
class ResultWriter {
  public:
    // The rows of a write in sheet order, shared with the batch that keeps them.
    using Rows = std::vector<std::shared_ptr<const PersonRecord>>;

    // Returns how long the write itself took, without the wait for the lock (a copy of the
    // partial result that holds it is not the disk's speed). A stop of `wait` cuts short the
    // wait for a result file that another program holds.
    std::chrono::steady_clock::duration write(const std::string& path, const Rows& rows,
                                              const Wait& wait = {});

  private:
    // The person's ID number and the column of every cut value already reported.
    std::set<std::pair<std::string, std::string>> reported_;
};

}  // namespace tessel::services
