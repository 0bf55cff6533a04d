#pragma once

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
    // A stop of `wait` cuts short the wait for a result file that another program holds.
    void write(const std::string& path, const std::vector<const PersonRecord*>& records,
               const Wait& wait = {});

  private:
    // The person's ID number and the column of every cut value already reported.
    std::set<std::pair<std::string, std::string>> reported_;
};

}  // namespace tessel::services
