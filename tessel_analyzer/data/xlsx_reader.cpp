#include "tessel_analyzer/data/xlsx_reader.hpp"

#include "tessel_analyzer/data/date_styles.hpp"
#include "tessel_analyzer/data/shared_strings.hpp"
#include "tessel_analyzer/data/sheet_builder.hpp"
#include "tessel_analyzer/data/workbook_parts.hpp"
#include "tessel_analyzer/data/worksheet_stream.hpp"
#include "tessel_analyzer/data/zip_archive.hpp"

namespace tessel::data {

SheetCells read_xlsx_first_sheet(const std::string& path) {
    const ZipArchive archive(path);
    const WorkbookParts parts = locate_workbook_parts(archive);
    const std::vector<std::string> shared_strings =
        read_shared_strings(archive, parts.shared_strings);
    const std::vector<bool> date_styles = read_date_styles(archive, parts.styles);
    SheetBuilder builder;
    read_worksheet(archive, parts.first_worksheet, {shared_strings, date_styles, parts.date1904},
                   builder);
    return builder.take();
}

}  // namespace tessel::data
