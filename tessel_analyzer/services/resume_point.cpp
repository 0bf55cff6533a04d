#include "tessel_analyzer/services/resume_point.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>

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

// How many persons from a position on have each ID number, counted down as the walk passes.
class PersonsAhead {
  public:
    explicit PersonsAhead(const std::vector<PersonRecord>& people) {
        for (const PersonRecord& person : people) {
            if (const std::string& id = field_of(person, field::id_number); !id.empty()) {
                ++count_[id];
            }
        }
    }
    bool has(const std::string& id) const {
        const auto found = count_.find(id);
        return found != count_.end() && found->second > 0;
    }
    void pass(const std::string& id) { --count_[id]; }

  private:
    std::map<std::string, std::size_t> count_;
};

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
    const std::vector<PersonRecord> kept = kept_records(processed_people);
    const std::size_t limit = static_cast<std::size_t>(
        std::clamp<long long>(processed_count, 0, static_cast<long long>(people.size())));

    ResumePoint point;
    point.finished.assign(people.size(), false);
    point.carried.assign(people.size(), std::nullopt);
    PersonsAhead ahead(people);
    std::size_t next_row = 0;
    bool gap = false;
    for (std::size_t position = 0; position < people.size() && point.done < limit; ++position) {
        const std::string& id = field_of(people[position], field::id_number);
        if (id.empty()) {
            if (!gap) {
                point.finished[position] = true;
                ++point.done;
            }
            continue;
        }
        while (next_row < kept.size() && !ahead.has(field_of(kept[next_row], field::id_number))) {
            ++next_row;
        }
        if (next_row < kept.size() && field_of(kept[next_row], field::id_number) == id) {
            point.finished[position] = true;
            point.carried[position] = kept[next_row++];
            ++point.done;
        } else {
            gap = true;
        }
        ahead.pass(id);
    }
    return point;
}

}  // namespace tessel::services
