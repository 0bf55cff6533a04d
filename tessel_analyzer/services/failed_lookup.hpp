#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// True for a remark that says the portal did not answer properly: the "发生异常" family,
// "页面加载异常", the portal's busy message, an answer too large to read and a failure the
// portal gave no reason for. A remark about what the portal did answer (not found, a wrong ID
// number, insured elsewhere, several registrations) is not a failure: asking again gives the
// same answer.
bool is_failed_remark(const std::string& remark);

// The portal's busy message, which also makes a parallel batch drop a tab.
bool is_busy_message(const std::string& message);

// True for a row whose remark says the lookup failed.
bool is_failed_record(const PersonRecord& record);

// How many records hold a failed lookup.
std::size_t count_failed(const std::vector<PersonRecord>& records);

}  // namespace tessel::services
