#pragma once

#include <vector>

#include "tessel_analyzer/data/biff_records.hpp"

namespace tessel::data {

// Checks the records of an .xls workbook stream before FreeXL parses the file: that every
// record is long enough for what FreeXL reads from it, that the strings of labels, sheet
// names, number formats and the shared-string table fit in their records, and that the sheet
// dimensions stay within Excel 97's grid. FreeXL 1.0.6 trusts all of these and reads past its
// buffers when they are damaged. Throws SheetFormatError naming the damage, and
// opening_password_error() for a workbook encrypted with a password (a FILEPASS record), whose
// records after it FreeXL cannot read.
void check_xls_records(const std::vector<BiffRecord>& records);

}  // namespace tessel::data
