#pragma once

#include <string>

namespace tessel::data {

// Checks the container of an .xls file before FreeXL parses it: the compound-file header,
// the sector chains of the directory and of the workbook stream, and that every BIFF record
// of the workbook stream lies inside it. FreeXL 1.0.6 trusts these and reads past its
// buffers when they are damaged. Damage inside a record (a string length, say) is not
// caught here and still reaches FreeXL. Throws SheetFormatError naming the damage.
void check_xls_structure(const std::string& path);

}  // namespace tessel::data
