#include "tessel_analyzer/services/resume_point.hpp"

#include <algorithm>
#include <array>

#include "tessel_analyzer/text.hpp"

namespace tessel::services {
namespace {

bool holds_something(const PersonRecord& record) {
    static constexpr std::array kFields = {
        field::full_name,      field::id_number,    field::mobile, field::address,
        field::insurance_type, field::payment_date, field::remark};
    return std::any_of(kFields.begin(), kFields.end(),
                       [&](const char* key) { return !trim_text(field_of(record, key)).empty(); });
}

}  // namespace

std::vector<PersonRecord> kept_records(const std::vector<PersonRecord>& processed_people) {
    std::vector<PersonRecord> kept;
    std::copy_if(processed_people.begin(), processed_people.end(), std::back_inserter(kept),
                 holds_something);
    return kept;
}

ResumePoint resume_point(const std::vector<PersonRecord>& people,
                         const std::vector<PersonRecord>& processed_people,
                         long long processed_count) {
    std::vector<PersonRecord> kept = kept_records(processed_people);
    const std::size_t limit = static_cast<std::size_t>(
        std::clamp<long long>(processed_count, 0, static_cast<long long>(people.size())));

    ResumePoint point;
    std::size_t rows = 0;
    for (std::size_t position = 0; position < limit; ++position) {
        if (!field_of(people[position], field::id_number).empty()) {
            if (rows == kept.size()) {
                break;
            }
            ++rows;
        }
        point.done = position + 1;
    }
    kept.resize(rows);
    point.carried = std::move(kept);
    return point;
}

}  // namespace tessel::services
