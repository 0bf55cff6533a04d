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
    // By sheet position: the handed-in record that stands for it, for finished positions of
    // persons with an ID number.
    std::vector<std::optional<PersonRecord>> carried;
};

// Keeps the handed-in records that hold something in one of the seven person and payment
// fields, in their order.
std::vector<PersonRecord> kept_records(const std::vector<PersonRecord>& processed_people);

// Lines rows up with sheet positions. The result workbook holds a row, in sheet order, for
// each person with an ID number that was looked up, while the count of an earlier run counts
// the positions it finished. Rows are matched in order with the persons by ID number: a person
// whose row comes next is finished and the row carried over, a person without one is looked up
// (rows of a batch that worked in several tabs, or of a pass over failed persons, may leave
// such gaps), and a row that no later person has is dropped. A position without ID number
// counts as finished while no person before it is still to be looked up. At most
// `processed_count` positions count as finished. No person is looked up or written twice and
// none is skipped, whatever lies before the resumption.
ResumePoint resume_point(const std::vector<PersonRecord>& people,
                         const std::vector<PersonRecord>& processed_people,
                         long long processed_count);

}  // namespace tessel::services
