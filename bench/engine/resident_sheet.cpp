#include "resident_sheet.hpp"

#include <stdexcept>

#include "tessel_analyzer/data/result_workbook.hpp"

namespace tessel::bench {
namespace {

constexpr const char* RESIDENT_SCHEME = "城乡居民基本医疗保险";
// The stand-in's busy answer.
constexpr const char* BUSY_MESSAGE = "服务繁忙，请稍后重试";
// The remark of a lookup that ended in page faults.
constexpr const char* FAULT_REMARK = "发生异常";

bool holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Throws unless the row is the one expected for the person in the sheet's `index`th place.
void check_row(const PersonRecord& record, std::size_t index, const std::string& id_number,
               const ExpectedRemarks& remarks) {
    const bool busy = remarks.answered_busy.contains(id_number);
    const bool given_up = remarks.given_up.contains(id_number);
    const std::string& remark = field_of(record, field::remark);
    const std::string& scheme = field_of(record, field::insurance_type);
    bool right = field_of(record, field::id_number) == id_number;
    if (busy) {
        right = right && holds(remark, BUSY_MESSAGE);
    } else if (given_up) {
        right = right && holds(remark, FAULT_REMARK) && scheme.empty();
    } else {
        right = right && scheme == RESIDENT_SCHEME;
    }
    if (!right) {
        throw std::runtime_error("unexpected result in row " + std::to_string(index + 1) + " for " +
                                 field_of(record, field::id_number) +
                                 (busy       ? " (answered busy): "
                                  : given_up ? " (given up): "
                                             : ": ") +
                                 remark);
    }
}

}  // namespace

std::string write_resident_sheet(const std::filesystem::path& folder,
                                 const std::vector<std::string>& id_numbers) {
    std::vector<PersonRecord> rows;
    rows.reserve(id_numbers.size());
    for (const auto& id_number : id_numbers) {
        // Characters 14 to 16 are the sequence number: 11010119600101005 and its check character
        // give the name 居民005. Names can repeat in a long list, so the check below goes by ID
        // number. A number shorter than 14 characters makes substr throw.
        rows.push_back({{field::full_name, "居民" + id_number.substr(14, 3)},
                        {field::id_number, id_number},
                        {field::mobile, "13800138000"}});
    }
    const std::string path = (folder / "persons.xlsx").string();
    data::save_person_info(path, rows);
    return path;
}

void check_resident_rows(const std::string& output_path, const std::vector<std::string>& id_numbers,
                         const ExpectedRemarks& remarks) {
    const auto records = data::load_result_records(output_path);
    if (records.size() != id_numbers.size()) {
        throw std::runtime_error("the result holds " + std::to_string(records.size()) +
                                 " rows for " + std::to_string(id_numbers.size()) + " persons");
    }
    for (std::size_t index = 0; index < records.size(); ++index) {
        check_row(records[index], index, id_numbers[index], remarks);
    }
}

std::vector<std::string> check_partial_resident_rows(const std::string& output_path,
                                                     const std::vector<std::string>& id_numbers,
                                                     const ExpectedRemarks& remarks) {
    const auto records = data::load_result_records(output_path);
    std::vector<std::string> found;
    std::size_t place = 0;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const std::string& id_number = field_of(records[index], field::id_number);
        while (place < id_numbers.size() && id_numbers[place] != id_number) {
            ++place;
        }
        if (place == id_numbers.size()) {
            throw std::runtime_error("row " + std::to_string(index + 1) + " (" + id_number +
                                     ") is no person of the sheet after the row before it");
        }
        check_row(records[index], index, id_number, remarks);
        found.push_back(id_number);
        ++place;
    }
    return found;
}

}  // namespace tessel::bench
