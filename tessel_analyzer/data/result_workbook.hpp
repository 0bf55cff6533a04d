#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::data {

// A value longer than a cell holds, cut to MAX_CELL_CHARACTERS when it was written.
struct CutValue {
    std::size_t row;     // sheet row, 1-based; the header is row 1
    std::string column;  // column name
    std::size_t bytes;   // length of the whole value in UTF-8 bytes
};

// Writes the 13-column result workbook (one worksheet "Sheet1") of the records in order,
// every value as text, replacing any file at excel_path atomically and creating missing
// parent folders; an empty list gives an empty worksheet. Text is made safe for the format
// (see safe_cell_text): invalid UTF-8 and characters that XML forbids never reach the file,
// and a value too long for a cell is cut to fit and listed in the result. The new file is
// read back before it replaces the old one and must hold the header and every record. Throws
// WorkbookWriteError naming the file when the write fails; the old file then stays as it was.
// After a write, temporary files that earlier interrupted writes of the same file left beside
// it are removed. A stop of `wait` cuts short the wait for a file that another program holds
// (Windows), which then fails the write.
std::vector<CutValue> save_person_info(const std::string& excel_path,
                                       const std::vector<PersonRecord>& data,
                                       const Wait& wait = {});
// save_person_info for records held elsewhere, given in order by address, so that a caller
// that keeps its records apart need not copy them.
std::vector<CutValue> save_person_rows(const std::string& excel_path,
                                       const std::vector<const PersonRecord*>& rows,
                                       const Wait& wait = {});

// Checks, before a job spends its lookups, that a result workbook can be written at
// excel_path: no folder there, its folder present or creatable, a trial file writable in it
// (removed again). Throws WorkbookWriteError naming the file otherwise.
void check_result_path(const std::string& excel_path);

// The text that a result cell written with `value` holds when it is read back: made safe
// for the format as every written value is, its escapes decoded, and the texts that stand
// for a missing value read as empty. A row read back is compared with a person of the sheet
// through this.
std::string read_back_text(const std::string& value);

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
// records whose eleven fields are all blank dropped. No file at the path gives
// an empty list; a file that cannot be read throws WorkbookReadError naming it, so that a
// resumption never starts again from the first person over a result it could not read.
std::vector<PersonRecord> read_result_records(const std::string& path);

// read_result_records, but an empty list on any failure: for a caller to whom an unreadable
// result means no persons done.
std::vector<PersonRecord> load_result_records(const std::string& path);

}  // namespace tessel::data
