#include "tessel_analyzer/data/xls_reader.hpp"

#include <freexl.h>

#include "tessel_analyzer/data/biff_records.hpp"
#include "tessel_analyzer/data/number_text.hpp"
#include "tessel_analyzer/data/sheet_builder.hpp"
#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/xls_compound_file.hpp"
#include "tessel_analyzer/data/xls_formula_cells.hpp"
#include "tessel_analyzer/data/xls_structure_check.hpp"

namespace tessel::data {
namespace {

// Owns one FreeXL handle. Copying is deleted because two owners would close the same handle twice.
class XlsHandle {
  public:
    explicit XlsHandle(const std::string& path) {
        const int status = freexl_open(path.c_str(), &handle_);
        if (status != FREEXL_OK) {
            // The destructor does not run for an object whose constructor throws, so what
            // freexl_open may have allocated has to be released here.
            freexl_close(handle_);
            throw SheetFormatError(failure_reason(status));
        }
    }
    ~XlsHandle() { freexl_close(handle_); }
    XlsHandle(const XlsHandle&) = delete;
    XlsHandle& operator=(const XlsHandle&) = delete;

    const void* get() const { return handle_; }

    static std::string failure_reason(int status) {
        switch (status) {
            case FREEXL_INSUFFICIENT_MEMORY:
                return "内存不足";
            case FREEXL_CFBF_READ_ERROR:
            case FREEXL_FILE_NOT_FOUND:
                return "无法读取文件";
            default:
                return "xls 文件已损坏或不是有效的 Excel 工作簿（错误码 " + std::to_string(status) +
                       "）";
        }
    }

  private:
    const void* handle_ = nullptr;
};

// Numbers as FreeXL reads them; it reads a truth value as the number 0 or 1 too.
bool is_number(const FreeXL_CellValue& cell) {
    return cell.type == FREEXL_CELL_INT || cell.type == FREEXL_CELL_DOUBLE;
}

// Copies the text out of the cell, so the result does not depend on memory that FreeXL owns.
std::string cell_text(const FreeXL_CellValue& cell) {
    switch (cell.type) {
        case FREEXL_CELL_INT:
            return std::to_string(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return double_text(cell.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_TIME:
            // A std::string must not be built from a null pointer, so a missing text becomes the
            // empty text.
            return cell.value.text_value == nullptr ? std::string() : cell.value.text_value;
        case FREEXL_CELL_DATETIME:
            return cell.value.text_value == nullptr ? std::string()
                                                    : iso_date_text(cell.value.text_value);
        default:
            return {};
    }
}

}  // namespace

SheetCells read_xls_first_sheet(const std::string& path) {
    const std::string stream = read_workbook_stream(path);
    const std::vector<BiffRecord> records = biff_records(stream);
    check_xls_records(records);
    const XlsHandle workbook(path);
    unsigned sheet_count = 0;
    if (freexl_get_info(workbook.get(), FREEXL_BIFF_SHEET_COUNT, &sheet_count) != FREEXL_OK ||
        sheet_count == 0) {
        throw SheetFormatError("工作簿中没有工作表");
    }
    if (freexl_select_active_worksheet(workbook.get(), 0) != FREEXL_OK) {
        throw SheetFormatError("无法打开第一个工作表");
    }
    unsigned rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(workbook.get(), &rows, &columns) != FREEXL_OK) {
        throw SheetFormatError("无法读取第一个工作表的大小");
    }
    SheetBuilder builder;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue cell{};
            const int status = freexl_get_cell_value(workbook.get(), row, column, &cell);
            if (status != FREEXL_OK) {
                throw SheetFormatError("第 " + std::to_string(row + 1) + " 行的单元格无法读取");
            }
            builder.set_cell(
                row, column, cell_text(cell),
                is_number(cell) ? SheetBuilder::Kind::number : SheetBuilder::Kind::text);
        }
    }
    // FreeXL passes formula cells over; their cached results are read from the records.
    for (FormulaCell& cell : first_sheet_formula_cells(records)) {
        builder.set_cell(cell.row, cell.column, std::move(cell.text),
                         cell.number ? SheetBuilder::Kind::number : SheetBuilder::Kind::text);
    }
    return builder.take();
}

}  // namespace tessel::data
