#include "tessel_analyzer/data/result_workbook.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "tessel_analyzer/data/cell_text.hpp"
#include "tessel_analyzer/data/payment_time.hpp"
#include "tessel_analyzer/data/rich_text.hpp"
#include "tessel_analyzer/data/sheet_builder.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/platform/atomic_replace.hpp"
#include "tessel_analyzer/platform/scratch_folder.hpp"
#include "tessel_analyzer/platform/stale_temporaries.hpp"
#include "tessel_analyzer/platform/temporary_names.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"
#include "tessel_analyzer/text.hpp"

namespace tessel::data {
namespace {

namespace fs = std::filesystem;

// Where a column's value comes from: a record field, or one of the two derivations.
enum class Source { record_field, person_type, paid_2026 };

struct ResultColumn {
    const char* name;
    Source source;
    const char* field;
};

constexpr std::array<ResultColumn, 13> kColumns = {{
    {"姓名", Source::record_field, field::full_name},
    {"身份证号", Source::record_field, field::id_number},
    {"手机号", Source::record_field, field::mobile},
    {"住址", Source::record_field, field::address},
    {"最近缴费保险险种", Source::record_field, field::insurance_type},
    {"最近缴费时间", Source::record_field, field::payment_date},
    {"参保地", Source::record_field, field::insurance_place},
    {"参保单位", Source::record_field, field::payment_unit},
    {"参保状态", Source::record_field, field::insurance_status},
    {"参保身份", Source::record_field, field::insurance_identify},
    {"人员类型", Source::person_type, nullptr},
    {"是否缴纳2026年城乡居民医疗保险", Source::paid_2026, nullptr},
    {"备注", Source::record_field, field::remark},
}};

// Column "身份证号": wide enough for 18 digits and formatted as text.
constexpr lxw_col_t kIdNumberColumn = 1;
constexpr double kIdNumberWidth = 22;

constexpr const char* kResidentScheme = "城乡居民基本医疗保险";
constexpr const char* kResident = "居民";
constexpr const char* kEmployee = "职工";
constexpr const char* kNotApplicable = "-";
constexpr const char* kYes = "是";
constexpr const char* kNo = "否";

// The resident premium for 2026 counts as paid by a payment strictly after this time.
const PaymentTime kPremium2026Start{date::local_days{date::year{2025} / 9 / 1}, {}};

std::string cell_text(const PersonRecord& record, const ResultColumn& column,
                      const std::string& person_type) {
    switch (column.source) {
        case Source::record_field:
            return field_of(record, column.field);
        case Source::person_type:
            return person_type;
        case Source::paid_2026:
            return _has_paid_2026(person_type, field_of(record, field::payment_date));
    }
    return {};
}

struct WorkbookDeleter {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookHandle = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

void check(lxw_error error, const std::string& what) {
    if (error != LXW_NO_ERROR) {
        throw std::runtime_error(what + ": " + lxw_strerror(error));
    }
}

std::string cell_name(lxw_row_t row, lxw_col_t col) {
    return "第" + std::to_string(row + 1) + "行“" + kColumns[col].name + "”";
}

// Every value goes in with worksheet_write_string, which stores text as it is: a text that
// looks like a number, a formula ("=...") or a web address stays a plain string. An empty
// text with no format leaves the cell empty. This is the one place where text reaches the
// file, so it is made safe for the format here; a value cut to fit a cell is noted in `cut`.
void write_row(lxw_worksheet* sheet, lxw_row_t row, const std::array<std::string, 13>& values,
               lxw_format* id_format, std::vector<CutValue>& cut) {
    for (lxw_col_t col = 0; col < values.size(); ++col) {
        lxw_format* format = col == kIdNumberColumn ? id_format : nullptr;
        const SafeCellText safe = safe_cell_text(values[col]);
        if (safe.changes.cut) {
            cut.push_back({row + 1, kColumns[col].name, values[col].size()});
        }
        check(worksheet_write_string(sheet, row, col, safe.text.c_str(), format),
              cell_name(row, col));
    }
}

void write_workbook(const fs::path& file, const fs::path& scratch_folder,
                    const std::vector<const PersonRecord*>& data, std::vector<CutValue>& cut) {
    const std::string file_name = platform::utf8_from_path(file);
    const std::string scratch = platform::utf8_from_path(scratch_folder);
    // Rows are written in order, so constant-memory mode streams them to disk; its scratch
    // files go to a folder of this write's own beside the target, where the disk is known to
    // be writable and where the next write finds what a killed one left.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(scratch.c_str());
    WorkbookHandle workbook(workbook_new_opt(file_name.c_str(), &options));
    if (!workbook) {
        throw std::runtime_error("cannot start the workbook");
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "Sheet1");
    if (!sheet) {
        throw std::runtime_error("cannot add the worksheet");
    }
    if (!data.empty()) {
        lxw_format* id_format = workbook_add_format(workbook.get());
        if (!id_format) {
            throw std::runtime_error("cannot add the text format");
        }
        format_set_num_format(id_format, "@");
        check(worksheet_set_column(sheet, kIdNumberColumn, kIdNumberColumn, kIdNumberWidth,
                                   id_format),
              "column width");
        std::array<std::string, 13> values;
        for (std::size_t col = 0; col < kColumns.size(); ++col) {
            values[col] = kColumns[col].name;
        }
        write_row(sheet, 0, values, id_format, cut);
        lxw_row_t row = 1;
        for (const PersonRecord* record_address : data) {
            const PersonRecord& record = *record_address;
            const std::string person_type = _person_type(field_of(record, field::insurance_type));
            for (std::size_t col = 0; col < kColumns.size(); ++col) {
                values[col] = cell_text(record, kColumns[col], person_type);
            }
            write_row(sheet, row++, values, id_format, cut);
        }
    }
    // workbook_close writes the file and frees the workbook, whatever its outcome.
    check(workbook_close(workbook.release()), "cannot write the workbook");
}

// Reads the new file back before it may replace the old one: it must be a workbook that the
// reader accepts, with the header and one row for every record. libxlsxwriter does not report
// every failed write of its scratch files, so on a full disk it can close a worksheet that is
// cut short (well formed or not) without an error.
void verify_written(const fs::path& file, std::size_t record_count) {
    std::vector<SheetRow> rows;
    try {
        rows = read_first_sheet(platform::utf8_from_path(file));
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("写入后读回失败：") + error.what());
    }
    const std::size_t expected = record_count == 0 ? 0 : record_count + 1;
    if (rows.size() != expected) {
        throw std::runtime_error("写入的文件不完整：应有 " + std::to_string(expected) +
                                 " 行，只读到 " + std::to_string(rows.size()) + " 行");
    }
}

bool is_blank(const PersonRecord& record) {
    return std::all_of(record.begin(), record.end(),
                       [](const auto& entry) { return trim_text(entry.second).empty(); });
}

// One data row as column name -> cell text, by the header row. A name that occurs twice
// takes the first such column; header cells are compared without surrounding white space.
std::map<std::string, std::string> cells_by_name(const SheetRow& header, const SheetRow& row) {
    std::map<std::string, std::string> cells;
    for (std::size_t col = 0; col < header.size(); ++col) {
        cells.emplace(trim_text(header[col]), col < row.size() ? row[col] : std::string());
    }
    return cells;
}

// The result's folder, made when missing. Failing, it names the folder in words of its own:
// the standard library's reason is English, and on Windows not necessarily UTF-8.
void create_result_folder(const fs::path& target) {
    const fs::path folder = target.parent_path();
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw std::runtime_error("无法创建文件夹 " + platform::utf8_from_path(folder));
    }
}

}  // namespace

std::string read_back_text(const std::string& value) {
    std::string text = decode_escaped_characters(safe_cell_text(value).text);
    return is_missing_value(text) ? std::string() : text;
}

std::string _person_type(const std::string& insurance) {
    const std::string scheme = trim_text(insurance);
    if (scheme.empty()) {
        return kNotApplicable;
    }
    return scheme == kResidentScheme ? kResident : kEmployee;
}

std::string _has_paid_2026(const std::string& ptype, const std::string& pay_date) {
    if (ptype != kResident) {
        return kNotApplicable;
    }
    const auto paid_at = parse_payment_time(pay_date);
    return paid_at && *paid_at > kPremium2026Start ? kYes : kNo;
}

std::vector<CutValue> save_person_info(const std::string& excel_path,
                                       const std::vector<PersonRecord>& data, const Wait& wait) {
    std::vector<const PersonRecord*> addresses;
    addresses.reserve(data.size());
    for (const PersonRecord& record : data) {
        addresses.push_back(&record);
    }
    return save_person_rows(excel_path, addresses, wait);
}

std::vector<CutValue> save_person_rows(const std::string& excel_path,
                                       const std::vector<const PersonRecord*>& data,
                                       const Wait& wait) {
    const fs::path target = platform::path_from_utf8(excel_path);
    std::vector<CutValue> cut;
    try {
        create_result_folder(target);
        platform::replace_file_atomically(
            target,
            [&](const fs::path& temporary) {
                cut.clear();
                {
                    const platform::ScratchFolder scratch(target);
                    write_workbook(temporary, scratch.path(), data, cut);
                }
                verify_written(temporary, data.size());
            },
            wait);
    } catch (const std::exception& error) {
        throw WorkbookWriteError("无法写入结果文件: " + excel_path + "（" + error.what() + "）");
    }
    platform::remove_stale_temporaries(target);
    return cut;
}

void check_result_path(const std::string& excel_path) {
    const fs::path target = platform::path_from_utf8(excel_path);
    try {
        if (fs::is_directory(target)) {
            throw std::runtime_error("这是一个文件夹");
        }
        create_result_folder(target);
        const fs::path trial = platform::temporary_path_for(target, 0);
        bool written = false;
        {
            std::ofstream out(trial, std::ios::binary | std::ios::trunc);
            out << "tessel";
            out.flush();
            written = static_cast<bool>(out);
        }
        std::error_code ignored;
        fs::remove(trial, ignored);
        if (!written) {
            throw std::runtime_error("该文件夹中无法写入文件");
        }
    } catch (const std::exception& error) {
        throw WorkbookWriteError("无法写入结果文件: " + excel_path + "（" + error.what() + "）");
    }
}

PersonRecord _map_export_to_internal(const std::map<std::string, std::string>& rec) {
    PersonRecord record;
    for (const ResultColumn& column : kColumns) {
        if (column.source == Source::record_field) {
            const auto cell = rec.find(column.name);
            record[column.field] = cell == rec.end() ? std::string() : cell->second;
        }
    }
    return record;
}

std::vector<PersonRecord> read_result_records(const std::string& path) {
    std::error_code error;
    if (!fs::exists(platform::path_from_utf8(path), error)) {
        return {};
    }
    const std::vector<SheetRow> rows = read_first_sheet(path);
    std::vector<PersonRecord> records;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        PersonRecord record = _map_export_to_internal(cells_by_name(rows.front(), rows[r]));
        if (!is_blank(record)) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

std::vector<PersonRecord> load_result_records(const std::string& path) {
    try {
        return read_result_records(path);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tessel::data
