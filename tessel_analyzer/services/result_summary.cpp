#include "tessel_analyzer/services/result_summary.hpp"

#include <algorithm>

#include "tessel_analyzer/data/id_number.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

namespace tessel::services {
namespace {

constexpr const char* RESIDENT = "居民";
constexpr const char* EMPLOYEE = "职工";
constexpr const char* PAID = "是";

}  // namespace

ResultSummary summarize(const std::vector<PersonRecord>& records,
                        std::size_t persons_without_id_number) {
    ResultSummary summary;
    summary.without_id_number = persons_without_id_number;
    for (const PersonRecord& record : records) {
        if (data::has_id_number_stored_as_number(record)) {
            ++summary.id_stored_as_number;
            continue;
        }
        ++summary.looked_up;
        const std::string type = data::_person_type(field_of(record, field::insurance_type));
        if (type == RESIDENT) {
            ++summary.residents;
            const bool paid =
                data::_has_paid_2026(type, field_of(record, field::payment_date)) == PAID;
            ++(paid ? summary.residents_paid : summary.residents_unpaid);
        } else if (type == EMPLOYEE) {
            ++summary.employees;
        } else if (is_failed_remark(field_of(record, field::remark))) {
            ++summary.failed;
        } else {
            ++summary.not_found;
        }
    }
    return summary;
}

std::size_t count_without_id_number(const std::vector<PersonRecord>& persons) {
    return static_cast<std::size_t>(std::count_if(
        persons.begin(), persons.end(),
        [](const PersonRecord& person) { return field_of(person, field::id_number).empty(); }));
}

std::string summary_text(const ResultSummary& summary) {
    const auto n = [](std::size_t count) { return std::to_string(count); };
    std::string text = "共查询 " + n(summary.looked_up) + " 人：居民 " + n(summary.residents) +
                       " 人（已缴 2026 年 " + n(summary.residents_paid) + " 人，未缴 " +
                       n(summary.residents_unpaid) + " 人），职工 " + n(summary.employees) +
                       " 人，未查到 " + n(summary.not_found) + " 人，查询失败 " +
                       n(summary.failed) + " 人";
    const std::size_t not_looked_up = summary.id_stored_as_number + summary.without_id_number;
    if (not_looked_up == 0) {
        return text;
    }
    text += "；未查询 " + n(not_looked_up) + " 人：";
    if (summary.id_stored_as_number > 0) {
        text += "身份证号存为数字 " + n(summary.id_stored_as_number) + " 人";
    }
    if (summary.without_id_number > 0) {
        text += std::string(summary.id_stored_as_number > 0 ? "，" : "") + "缺少身份证号 " +
                n(summary.without_id_number) + " 人";
    }
    return text;
}

}  // namespace tessel::services
