#pragma once

#include <optional>
#include <string>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// What struck a page fault, when it was not the page failing on the person.
enum class FaultCause {
    page,        // the page (or the portal behind it) failed in this lookup
    login_gone,  // the portal's login ran out: its 401, or its login page where the query page was
    held_up,     // a wait ran out while the program could not run (a sleep, a stopped process)
};

// The result of one portal lookup. Expected failures are values: success false with a
// message for the remark column; code -1 marks a page fault after which the batch stops
// and is resumed later.
struct QueryOutcome {
    bool success = false;
    std::optional<int> code;
    std::optional<std::string> message;
    // Fields read from the page, named as in PersonRecord.
    PersonRecord fields;
    // For a page fault: what struck it.
    FaultCause fault_cause = FaultCause::page;

    bool is_page_fault() const { return !success && code == -1; }

    static QueryOutcome succeeded(PersonRecord fields);
    static QueryOutcome failed(std::string message, PersonRecord fields = {});
    static QueryOutcome page_fault(std::optional<std::string> message,
                                   FaultCause cause = FaultCause::page);
};

// Sets every field of the outcome on the record, overwriting what it held.
void merge_into(PersonRecord& record, const QueryOutcome& outcome);

// The outcome as one line of JSON, for the diagnostic output of a batch.
std::string describe(const QueryOutcome& outcome);

// The same line with success, code and message only: what the log file keeps of a lookup,
// without the person's data.
std::string describe_for_log(const QueryOutcome& outcome);

}  // namespace tessel::services
