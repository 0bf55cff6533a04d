/*
 * Keeps one list of per-person call totals for the whole process, where begin_person_calls opens a
 * new last entry and record_call adds to whichever entry is last.
 */
#include "call_log.hpp"

namespace tessel::bench {
namespace {

std::vector<PersonCalls>& records() {
    static std::vector<PersonCalls> persons;
    return persons;
}

}  // namespace

void begin_person_calls() {
    records().emplace_back();
}

void record_call(const std::string& kind, double milliseconds) {
    if (records().empty()) {
        return;
    }
    CallTotal& total = records().back()[kind];
    ++total.count;
    total.milliseconds += milliseconds;
}

const std::vector<PersonCalls>& person_calls() {
    return records();
}

}  // namespace tessel::bench
