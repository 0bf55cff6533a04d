#pragma once

#include <cstddef>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// Where a batch picks up after an earlier run of the same sheet.
struct ResumePoint {
    // Sheet positions 1..done count as finished and are not looked up again.
    std::size_t done = 0;
    // The handed-in records that stand for those positions, in sheet order.
    std::vector<PersonRecord> carried;
};

// Keeps the handed-in records that hold something in one of the seven person and payment
// fields, in their order.
std::vector<PersonRecord> kept_records(const std::vector<PersonRecord>& processed_people);

// Lines rows up with sheet positions. The result workbook holds a row only for persons with
// an ID number, while the count of an earlier run counts every position passed. So a
// position counts as done only when every person with an ID number up to it has a record;
// exactly those records are carried over, and the batch starts right after them. No person
// is looked up or written twice and none is skipped, whatever lies before the resumption.
ResumePoint resume_point(const std::vector<PersonRecord>& people,
                         const std::vector<PersonRecord>& processed_people,
                         long long processed_count);

}  // namespace tessel::services
