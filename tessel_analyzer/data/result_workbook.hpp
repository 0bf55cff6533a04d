#pragma once

#include <map>
#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::data {

// Writes the 13-column result workbook (one worksheet "Sheet1") of the records in order,
// every value as text, replacing any file at excel_path atomically and creating missing
// parent folders; an empty list gives an empty worksheet. Throws WorkbookWriteError naming
// the file when the write fails (a text over Excel's 32 767 characters a cell included); the
// old file then stays as it was.
void save_person_info(const std::string& excel_path, const std::vector<PersonRecord>& data);

// Derived column "人员类型" from the scheme of the latest payment.
std::string _person_type(const std::string& insurance);

// Derived column "是否缴纳2026年城乡居民医疗保险" from the person type and the payment time
// (see parse_payment_time): "-" for a non-resident, "是" for a resident who paid strictly
// after 2025-09-01 00:00:00, "否" otherwise, an unreadable time included.
std::string _has_paid_2026(const std::string& ptype, const std::string& pay_date);

// One result-workbook row (column name -> cell text) as a record with the eleven fields.
PersonRecord _map_export_to_internal(const std::map<std::string, std::string>& rec);

// Reads a result workbook back into records: the first worksheet, columns found by their
// header names, cells as read_first_sheet gives them ("NA" and "NULL" count as empty),
// records whose eleven fields are all blank dropped. An empty list on any failure. This is
// the reading behind the desktop client's resumption of a job.
std::vector<PersonRecord> load_result_records(const std::string& path);

}  // namespace tessel::data
