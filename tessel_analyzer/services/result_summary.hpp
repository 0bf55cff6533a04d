#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::services {

// What a completed job came out with, counted as the result workbook's columns show it, and
// the persons of the sheet it did not look up.
struct ResultSummary {
    std::size_t looked_up = 0;  // rows of persons looked up
    std::size_t residents = 0;  // person type 居民
    std::size_t residents_paid = 0;
    std::size_t residents_unpaid = 0;
    std::size_t employees = 0;  // person type 职工
    std::size_t failed = 0;     // the portal did not answer properly (see is_failed_remark)
    std::size_t not_found = 0;  // every other row: the portal answered, without a payment
    // Rows not looked up: the sheet stored the ID number as a number, which lost digits.
    std::size_t id_stored_as_number = 0;
    // Persons of the sheet without an ID number, who have no row.
    std::size_t without_id_number = 0;
};

// The summary of the result's records; persons_without_id_number comes from the sheet.
ResultSummary summarize(const std::vector<PersonRecord>& records,
                        std::size_t persons_without_id_number);

// How many persons of a sheet have no ID number.
std::size_t count_without_id_number(const std::vector<PersonRecord>& persons);

// One line for the user, such as
// "共查询 12 人：居民 7 人（已缴 2026 年 5 人，未缴 2 人），职工 3 人，未查到 1 人，查询失败 1 人",
// followed by "；未查询 3 人：身份证号存为数字 1 人，缺少身份证号 2 人" when some were not looked
// up (each count only when it is not 0).
std::string summary_text(const ResultSummary& summary);

}  // namespace tessel::services
