#pragma once

#include <map>
#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::data {

// Writes the 13-column result workbook (one worksheet "Sheet1") of the records in order,
// replacing any file at excel_path atomically and creating missing parent folders.
// Throws WorkbookWriteError naming the file when the write fails; the old file then stays.
void save_person_info(const std::string& excel_path, const std::vector<PersonRecord>& data);

// Derived column "人员类型" from the scheme of the latest payment.
std::string _person_type(const std::string& insurance);

// Derived column "是否缴纳2026年城乡居民医疗保险" from the person type and the payment time.
std::string _has_paid_2026(const std::string& ptype, const std::string& pay_date);

// One result-workbook row (column name -> cell text) as a record with the eleven fields.
PersonRecord _map_export_to_internal(const std::map<std::string, std::string>& rec);

// Reads a result workbook back into records (blank records dropped); an empty list on any
// failure. This is the reading behind the desktop client's resumption of a job.
std::vector<PersonRecord> load_result_records(const std::string& path);

}  // namespace tessel::data
