#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"
#include "tessel_analyzer/services/result_writer.hpp"
#include "tessel_analyzer/services/resume_point.hpp"

namespace tessel::services {

// What the lookup tabs of one batch share: the persons still to hand out, the rows done so
// far by sheet position, the progress, the result workbook and how the batch ends. Every
// member may be called from any tab's thread; reports to the caller never overlap.
class BatchRun {
  public:
    BatchRun(const BatchOptions& options, std::vector<PersonRecord> people, ResumePoint resume,
             std::size_t lanes);

    // The next sheet position to look up, in sheet order, or nothing once all are handed out
    // or the batch is ending. Positions an earlier run finished are passed over; a person
    // without ID number is finished on the way. Asks the stop check before each person.
    // `tag` leads the person's diagnostic line: which tab it went to.
    std::optional<std::size_t> take_next(const std::string& tag);

    const PersonRecord& person(std::size_t position) const { return people_.at(position); }

    // Keeps the looked-up person's row at its position and reports the progress.
    void finish(std::size_t position, PersonRecord person);

    // The stop check after a person. With one tab the batch ends here at once; with several
    // it stops handing out persons, and the persons under way are finished and written.
    void stop_if_asked();

    // Counts a lookup's answer towards the care for the portal: after two busy answers in a
    // row (in any tab), one tab is given up, down to one. True for the tab that is to stop.
    bool should_retire(const QueryOutcome& outcome);

    // Rewrites the partial result with every row done so far, when the batch keeps one; a
    // failed write is passed over, as the next write holds everything again.
    void write_partial();

    // Stops handing out persons; the batch ends with `error` once the tabs are done. The
    // first error wins.
    void halt(std::exception_ptr error);
    bool halting() const;

    // After the tabs are done: passes on the error that ended the batch, or writes the final
    // result workbook, whose errors pass on.
    void conclude();

  private:
    std::vector<PersonRecord> rows_in_order() const;
    void report_progress();
    bool stop_requested() const;

    const BatchOptions& options_;
    const std::vector<PersonRecord> people_;
    const bool one_lane_;

    mutable std::mutex mutex_;
    std::vector<bool> finished_;
    std::vector<std::optional<PersonRecord>> rows_;
    std::size_t next_ = 0;
    std::size_t done_;
    std::size_t active_lanes_;
    int busy_in_a_row_ = 0;
    std::exception_ptr error_;

    // Held over a whole write, so that a write never replaces one that holds more rows.
    std::mutex write_mutex_;
    ResultWriter writer_;
};

}  // namespace tessel::services
