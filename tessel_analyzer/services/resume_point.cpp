#include "tessel_analyzer/services/resume_point.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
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

// The sheet fields that a row keeps of its person: what tells two persons with one ID number
// apart.
using SheetKey = std::tuple<std::string, std::string, std::string>;

SheetKey key_of_row(const PersonRecord& row) {
    return {field_of(row, field::id_number), field_of(row, field::mobile),
            field_of(row, field::address)};
}

// A person's fields as a row written for the person reads them back.
SheetKey key_of_person(const PersonRecord& person) {
    return {data::read_back_text(field_of(person, field::id_number)),
            data::read_back_text(field_of(person, field::mobile)),
            data::read_back_text(field_of(person, field::address))};
}

// How many persons from a position on have each key, counted down as the walk passes.
class PersonsAhead {
  public:
    explicit PersonsAhead(const std::vector<SheetKey>& keys) {
        for (const SheetKey& key : keys) {
            ++count_[key];
        }
    }
    bool has(const SheetKey& key) const {
        const auto found = count_.find(key);
        return found != count_.end() && found->second > 0;
    }
    void pass(const SheetKey& key) { --count_[key]; }

  private:
    std::map<SheetKey, std::size_t> count_;
};

// By sheet position, the index of the row that stands for the person there, if any. Rows are
// in sheet order, so each person takes the next row when it is theirs; a row that no person
// from here on has belongs to no one and is passed over.
std::vector<std::optional<std::size_t>> match_rows(const std::vector<PersonRecord>& people,
                                                   const std::vector<PersonRecord>& rows) {
    std::vector<std::optional<SheetKey>> person_keys(people.size());
    std::vector<SheetKey> keys;
    for (std::size_t position = 0; position < people.size(); ++position) {
        if (!field_of(people[position], field::id_number).empty()) {
            person_keys[position] = key_of_person(people[position]);
            keys.push_back(*person_keys[position]);
        }
    }
    PersonsAhead ahead(keys);
    std::vector<std::optional<std::size_t>> row_at(people.size());
    std::size_t next_row = 0;
    for (std::size_t position = 0; position < people.size(); ++position) {
        if (!person_keys[position]) {
            continue;
        }
        const SheetKey& key = *person_keys[position];
        while (next_row < rows.size() && !ahead.has(key_of_row(rows[next_row]))) {
            ++next_row;
        }
        if (next_row < rows.size() && key_of_row(rows[next_row]) == key) {
            row_at[position] = next_row++;
        }
        ahead.pass(key);
    }
    return row_at;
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
                         long long processed_count, bool retry_failed) {
    const std::vector<PersonRecord> kept = kept_records(processed_people);
    const std::vector<std::optional<std::size_t>> row_at = match_rows(people, kept);
    const std::size_t limit = static_cast<std::size_t>(
        std::clamp<long long>(processed_count, 0, static_cast<long long>(people.size())));

    ResumePoint point;
    point.rows_for_every_person = true;
    point.carried.assign(people.size(), std::nullopt);
    for (std::size_t position = 0; position < people.size(); ++position) {
        if (row_at[position]) {
            point.carried[position] = kept[*row_at[position]];
        } else if (!field_of(people[position], field::id_number).empty()) {
            point.rows_for_every_person = false;
        }
    }
    const bool redo_failed = retry_failed || (point.rows_for_every_person && limit < people.size());

    point.finished.assign(people.size(), false);
    bool gap = false;
    for (std::size_t position = 0; position < people.size() && point.done < limit; ++position) {
        const bool has_id = !field_of(people[position], field::id_number).empty();
        const auto& row = point.carried[position];
        const bool finished = has_id ? row && !(redo_failed && is_failed_record(*row)) : !gap;
        if (finished) {
            point.finished[position] = true;
            ++point.done;
        } else {
            gap = gap || has_id;
        }
    }
    return point;
}

}  // namespace tessel::services
