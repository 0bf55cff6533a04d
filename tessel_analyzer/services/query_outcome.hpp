#pragma once

#include <string>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// What one portal lookup came to.
enum class LookupKind {
    answer,          // the portal answered about the person: the fields read from the page
    not_found,       // the portal has nothing to show of what was looked for (see NotFound)
    portal_failure,  // the portal (or its search form) refused the person, with its message
    portal_busy,     // a failure whose message asks to try again later: a busy portal
    page_fault,      // the page failed under the lookup (see PageFault); nothing is known
    login_gone,      // the portal's login ran out: its 401, or its login page in the tab
    held_up,         // a wait ran out while the program could not run (a sleep, a stop)
    stopped,         // the batch was stopped during the lookup
};

// What a lookup of kind not_found did not find.
enum class NotFound {
    payment,         // no payment table, or no row in it
    unit,            // no unit table, or no row in it
    person_details,  // the result page without the person's block: to be looked up by hand
};

// What struck a lookup of kind page_fault.
enum class PageFault {
    page,          // the page (or the portal behind it) failed in this lookup
    not_loaded,    // the query form was not there: the page had not loaded
    tab_crashed,   // the tab's renderer crashed
    tab_closed,    // the tab was closed under the lookup
    browser_gone,  // the connection to the browser was lost
};

// The outcome of one portal lookup, made by one of the named constructors. A lookup of kind
// not_found or portal_failure may carry the person's fields read before the failure.
class QueryOutcome {
  public:
    static QueryOutcome answer(PersonRecord fields);
    static QueryOutcome not_found(NotFound what, PersonRecord fields = {});
    // The portal's own message for a person it refused; a message that asks to try again
    // later (稍后再试, 稍后重试, 繁忙, 忙碌) makes the outcome portal_busy.
    static QueryOutcome portal_failure(std::string message, PersonRecord fields = {});
    static QueryOutcome page_fault(PageFault cause = PageFault::page);
    static QueryOutcome login_gone();
    static QueryOutcome held_up();
    static QueryOutcome stopped();

    LookupKind kind() const { return kind_; }
    bool is_answer() const { return kind_ == LookupKind::answer; }
    // A page fault of any cause, a lost login, a wait held up: the lookup says nothing about
    // the person, who is to be looked up again.
    bool is_fault() const;
    // For a page fault: what struck it.
    PageFault fault() const { return fault_; }
    const PersonRecord& fields() const { return fields_; }

    // The remark of the person's row: empty for an answer; the text of what was not found; the
    // portal's message; for a page fault, the remark of a person given up on after repeated
    // faults, which counts as a failed lookup (see is_failed_remark) so that a second pass
    // looks the person up again.
    std::string remark() const;
    // What happened, in a few words, for the log and the status: the remark of an outcome
    // about the person, the fault itself for the others.
    std::string what() const;

    bool operator==(const QueryOutcome&) const = default;

  private:
    QueryOutcome(LookupKind kind, PersonRecord fields) : kind_(kind), fields_(std::move(fields)) {}

    LookupKind kind_;
    PersonRecord fields_;
    NotFound not_found_ = NotFound::payment;
    PageFault fault_ = PageFault::page;
    std::string message_;
};

// Sets every field of the outcome on the record, overwriting what it held.
void merge_into(PersonRecord& record, const QueryOutcome& outcome);

// The outcome as one line of JSON, for the diagnostic output of a batch.
std::string describe(const QueryOutcome& outcome);

// The same line without the person's fields: what the log file keeps of a lookup.
std::string describe_for_log(const QueryOutcome& outcome);

}  // namespace tessel::services
