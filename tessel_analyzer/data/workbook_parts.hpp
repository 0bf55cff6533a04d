#pragma once

#include <string>

namespace tessel::data {

class ZipArchive;

// Where the parts of an xlsx package that the reader needs live inside the zip.
struct WorkbookParts {
    std::string first_worksheet;  // the first worksheet in the workbook's sheet order
    std::string shared_strings;   // empty when the workbook has none
    std::string styles;           // empty when the workbook has none
    bool date1904 = false;        // dates count from 1904-01-01 instead of 1900-01-00
};

// Follows the package relationships to the workbook and from it to its first worksheet,
// its shared strings and its styles. Throws SheetFormatError when there is no worksheet.
WorkbookParts locate_workbook_parts(const ZipArchive& archive);

// The part name that a relationship target stands for: absolute targets ("/xl/a.xml") from
// the package root, others relative to base_folder ("xl/"), with "." and ".." resolved.
std::string resolve_part_name(const std::string& base_folder, const std::string& target);

}  // namespace tessel::data
