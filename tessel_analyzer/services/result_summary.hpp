#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// What a completed job came out with, counted as the result workbook's columns show it.
struct ResultSummary {
    std::size_t looked_up = 0;  // rows: persons with an ID number
    std::size_t residents = 0;  // person type 居民
    std::size_t residents_paid = 0;
    std::size_t residents_unpaid = 0;
    std::size_t employees = 0;  // person type 职工
    std::size_t failed = 0;     // the portal did not answer properly (see is_failed_remark)
    std::size_t not_found = 0;  // every other row: the portal answered, without a payment
};

ResultSummary summarize(const std::vector<PersonRecord>& records);

// One line for the user, such as
// "共查询 12 人：居民 7 人（已缴 2026 年 5 人，未缴 2 人），职工 3 人，未查到 1 人，查询失败 1 人".
std::string summary_text(const ResultSummary& summary);

}  // namespace tessel::services
