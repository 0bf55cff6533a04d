#pragma once

#include <string>

namespace tessel::data {

// Checks an .xls file before FreeXL parses it: the compound-file header, the directory, the
// sector chains of the workbook stream, that every BIFF record lies inside the stream and is
// long enough for what FreeXL reads from it, that the strings of labels, sheet names, number
// formats and the shared-string table fit in their records, and that the sheet dimensions
// stay within Excel 97's grid. FreeXL 1.0.6 trusts all of these and reads past its buffers
// when they are damaged. Throws SheetFormatError naming the damage.
void check_xls_structure(const std::string& path);

}  // namespace tessel::data
