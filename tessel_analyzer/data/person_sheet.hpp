#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/person_record.hpp"

namespace tessel::data {

// The most data rows a person sheet may have. A job looks up a person every few seconds, so
// a longer list would run for weeks; and each row becomes a record in memory.
inline constexpr std::size_t MAX_PERSON_ROWS = 200'000;

// Reads the person workbook at excel_path: one record per data row in sheet order, each with
// exactly full_name, id_number, mobile and address (trimmed, empty when not found). A person
// whose ID number comes from a number cell and has lost digits (see number_lost_id_digits)
// also gets the remark ID_NUMBER_STORED_AS_NUMBER.
// Throws FileNotFoundError("未找到输入文件: {excel_path}") when nothing exists at the path and
// WorkbookReadError for a file that is no readable workbook or has more than MAX_PERSON_ROWS
// data rows.
std::vector<PersonRecord> load_person_info(const std::string& excel_path);

// How one person field is recognised: accepted column names in the order they are tried,
// then marker texts that a column name may contain (none for full_name).
struct FieldRule {
    const char* field;
    std::vector<std::string_view> candidates;
    std::vector<std::string_view> fuzzy_keys;
};

// The rules for full_name, id_number, mobile and address, in that order.
const std::array<FieldRule, 4>& person_field_rules();

// The data rows of a person sheet under their column names, in sheet order.
struct PersonTable {
    std::vector<std::string> columns;
    std::vector<SheetRow> rows;
    // By data row and column, which cells hold a number (see SheetCells).
    std::vector<std::vector<bool>> number_cells;
    // Rows of the header above the data: 1, 2 for a grouped header, 0 for an empty sheet.
    std::size_t header_rows = 0;
};

// One data row seen through the column names: cells in sheet order.
struct RowView {
    const std::vector<std::string>& columns;
    const SheetRow& cells;

    const std::string& cell(std::size_t column) const;
};

// A person sheet with, for every person, the column each field was taken from.
struct PersonSheet {
    std::vector<std::string> columns;
    std::vector<PersonRecord> persons;
    // Per person, in the order of person_field_rules(): the column index, or nothing.
    std::vector<std::array<std::optional<std::size_t>, 4>> sources;
    // Rows of the header above the persons, so that person i stands in sheet row
    // header_rows + i + 1.
    std::size_t header_rows = 0;

    std::size_t sheet_row(std::size_t person) const { return header_rows + person + 1; }
};

// load_person_info together with where each value came from.
PersonSheet load_person_sheet(const std::string& excel_path);

// Why nobody of a sheet can be looked up when no person has an ID number (the sheet has no
// persons, no column of an accepted ID number name, or only empty ones), for the user: which
// column names are accepted and what the header row holds. The header row of a sheet without
// one is a person's data, which a log must not keep: log_text leaves it out.
struct MissingIdNumbers {
    std::string text;
    std::string log_text;
};

// Nothing when some person of the sheet has an ID number.
std::optional<MissingIdNumbers> missing_id_numbers(const PersonSheet& sheet);

// Reads the sheet and gives its data rows with normalised column names: a grouped two-row
// header (some first-row cell "序号" and some second-row cell "手机号" or "手机号码") names
// each column by its second-row cell, or its first-row cell where that is empty, and the
// data start on the third row; otherwise the first row is the header. Which data cells hold
// numbers comes with them.
PersonTable _prepare_dataframe(const std::string& excel_path);

// Normalises the column names: every "（万元）" removed, white space trimmed. Rows are not
// padded: a cell past the end of its row reads as the empty text (RowView::cell).
void _normalize_columns(PersonTable& table);

// One field's value from one row: the first accepted name, in order, whose column holds a
// non-empty cell gives that cell trimmed (a cell of only white space gives the empty text
// and ends the search); failing that, the first column in sheet order whose name contains a
// marker and whose cell is not empty. Of several columns with the same accepted name, the
// first holding a non-empty cell stands for it.
std::string _pick_value(const RowView& row, std::span<const std::string_view> candidates,
                        std::span<const std::string_view> fuzzy_keys = {});

// The columns that _pick_value looks at, in its order: the columns of each accepted name in
// turn, then those whose name contains a marker. The value is the first non-empty one.
std::vector<std::size_t> lookup_order(const std::vector<std::string>& columns,
                                      std::span<const std::string_view> candidates,
                                      std::span<const std::string_view> fuzzy_keys);

// The column _pick_value takes its value from, or nothing.
std::optional<std::size_t> pick_column(const RowView& row,
                                       std::span<const std::string_view> candidates,
                                       std::span<const std::string_view> fuzzy_keys = {});

}  // namespace tessel::data
