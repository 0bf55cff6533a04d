#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// True for a remark that says the portal did not answer properly (as rows written by every
// version of the program say it, so that stored results are read by their texts): the "发生异常"
// family, "页面加载异常", an answer that asks to try again later, an answer too large to read and a
// failure the portal gave no reason for. A remark about what the portal did answer (not found,
// a wrong ID number, insured elsewhere, several registrations) is not a failure: asking again
// gives the same answer. Nor is the remark of an ID number stored as a number, which asking
// again does not mend.
bool is_failed_remark(const std::string& remark);

// An answer that asks to try again later, in any of the portal's phrasings (稍后再试, 稍后重试,
// 繁忙, 忙碌): a failed lookup. A fresh answer with such a message is a busy portal
// (LookupKind::portal_busy); here the text also tells a stored row's remark.
bool asks_to_try_again_later(const std::string& message);

// True for a row whose remark says the lookup failed.
bool is_failed_record(const PersonRecord& record);

// How many records hold a failed lookup.
std::size_t count_failed(const std::vector<PersonRecord>& records);

}  // namespace tessel::services
