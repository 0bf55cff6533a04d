/*
 * Writes the input workbook of a job and later checks the job's output against the same list of ID
 * numbers. Both sides rely on the order of that list, as row N of the result must belong to the
 * Nth number. The check throws at the first mismatch.
 */
#include "resident_sheet.hpp"

#include <stdexcept>

#include "tessel_analyzer/data/result_workbook.hpp"

namespace tessel::bench {
namespace {

constexpr const char* RESIDENT_SCHEME = "城乡居民基本医疗保险";
// The stand-in's busy answer.
constexpr const char* BUSY_MESSAGE = "服务繁忙，请稍后重试";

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
                         const std::set<std::string>& answered_busy) {
    const auto records = data::load_result_records(output_path);
    // Equal sizes are what lets the loop below use one index for both lists.
    if (records.size() != id_numbers.size()) {
        throw std::runtime_error("the result holds " + std::to_string(records.size()) +
                                 " rows for " + std::to_string(id_numbers.size()) + " persons");
    }
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& record = records[index];
        const std::string& id_number = id_numbers[index];
        const bool busy = answered_busy.contains(id_number);
        // The remark need only contain the busy message, while the scheme must match exactly.
        const bool right =
            field_of(record, field::id_number) == id_number &&
            (busy ? field_of(record, field::remark).find(BUSY_MESSAGE) != std::string::npos
                  : field_of(record, field::insurance_type) == RESIDENT_SCHEME);
        if (!right) {
            throw std::runtime_error("unexpected result in row " + std::to_string(index + 1) +
                                     " for " + field_of(record, field::id_number) +
                                     (busy ? " (answered busy): " : ": ") +
                                     field_of(record, field::remark));
        }
    }
}

}  // namespace tessel::bench
