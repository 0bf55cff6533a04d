#pragma once

#include <string>
#include <vector>

namespace tessel::data {

class SheetBuilder;
class ZipArchive;

// What a worksheet's cells refer to outside the worksheet part.
struct WorksheetContext {
    const std::vector<std::string>& shared_strings;
    const std::vector<bool>& date_styles;
    bool date1904 = false;
};

// Streams the cells of a worksheet part into rows, every cell as text: shared and inline
// strings (phonetic runs left out), formula results, "TRUE"/"FALSE", error codes as written,
// numbers by number_text and date-formatted numbers and "d" cells as dates. Cells and rows
// without a reference follow the one before. Throws SheetFormatError for a reference past
// Excel's last row or column and for a shared-string index the workbook does not have.
void read_worksheet(const ZipArchive& archive, const std::string& part,
                    const WorksheetContext& context, SheetBuilder& builder);

}  // namespace tessel::data
