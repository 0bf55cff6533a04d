#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// Where a batch picks up after an earlier run of the same sheet.
struct ResumePoint {
    // How many sheet positions count as finished; they are not looked up again.
    std::size_t done = 0;
    // By sheet position: whether it counts as finished.
    std::vector<bool> finished;
    // By sheet position: the handed-in row that stands for it. Finished positions keep it;
    // a position to be looked up again keeps it in the result until its new row replaces it.
    std::vector<std::optional<PersonRecord>> carried;
    // Every person with an ID number has a row: the earlier runs went through the whole sheet.
    bool rows_for_every_person = false;
};

// Keeps the handed-in records that hold something in one of the seven person and payment
// fields, in their order.
std::vector<PersonRecord> kept_records(const std::vector<PersonRecord>& processed_people);

// Lines rows up with sheet positions. The result workbook holds a row, in sheet order, for
// each person with an ID number that was looked up, while the count of an earlier run counts
// the positions it finished. A row belongs to the person whose sheet fields it keeps (ID
// number, mobile and address, as a written cell reads them back), so two persons with one ID
// number keep a row each; persons whose fields are all equal are interchangeable. Rows are
// matched in order: a person whose row comes next has it, a person without one is looked up
// (rows of a batch that worked in several tabs leave such gaps), and a row that no later
// person has is dropped. A position without ID number counts as finished while no person
// before it is still to be looked up. At most `processed_count` positions count as finished.
//
// Rows of failed lookups (see is_failed_remark) count as finished, unless `retry_failed`
// asks for a pass over them, or the rows stand for every person while the count falls short
// of the sheet: that is a pass over them cut short. Their persons are then looked up again.
// No person is looked up or written twice and none is skipped, whatever lies before the
// resumption.
ResumePoint resume_point(const std::vector<PersonRecord>& people,
                         const std::vector<PersonRecord>& processed_people,
                         long long processed_count, bool retry_failed = false);

}  // namespace tessel::services
