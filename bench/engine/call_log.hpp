#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessel::bench {

// How often one kind of browser-layer call was made for a person and how long it took in all.
struct CallTotal {
    int count = 0;
    double milliseconds = 0;
};

// Calls of one person, by kind.
using PersonCalls = std::map<std::string, CallTotal>;

// Starts the record of the next person; calls before the first start are not recorded.
void begin_person_calls();

// Adds one call to the current person's record.
void record_call(const std::string& kind, double milliseconds);

// Every person's record, in order.
const std::vector<PersonCalls>& person_calls();

}  // namespace tessel::bench
