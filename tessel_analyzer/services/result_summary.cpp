/*
 * Puts each record into exactly one of four groups (resident, employee, failed, not found) and
 * renders the counts as one line of Chinese text. The four groups add up to looked_up, and paid
 * plus unpaid add up to residents.
 */
#include "tessel_analyzer/services/result_summary.hpp"

#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

namespace tessel::services {
namespace {

constexpr const char* RESIDENT = "居民";
constexpr const char* EMPLOYEE = "职工";
constexpr const char* PAID = "是";

}  // namespace

ResultSummary summarize(const std::vector<PersonRecord>& records) {
    ResultSummary summary;
    for (const PersonRecord& record : records) {
        ++summary.looked_up;
        const std::string type = data::_person_type(field_of(record, field::insurance_type));
        // The person type is tested before the remark, so a row with either type is never counted
        // as failed, whatever its remark says.
        if (type == RESIDENT) {
            ++summary.residents;
            const bool paid =
                data::_has_paid_2026(type, field_of(record, field::payment_date)) == PAID;
            // The conditional yields one of the two counters itself, not a copy, so the increment
            // lands in the summary.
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

std::string summary_text(const ResultSummary& summary) {
    const auto n = [](std::size_t count) { return std::to_string(count); };
    return "共查询 " + n(summary.looked_up) + " 人：居民 " + n(summary.residents) +
           " 人（已缴 2026 年 " + n(summary.residents_paid) + " 人，未缴 " +
           n(summary.residents_unpaid) + " 人），职工 " + n(summary.employees) + " 人，未查到 " +
           n(summary.not_found) + " 人，查询失败 " + n(summary.failed) + " 人";
}

}  // namespace tessel::services
