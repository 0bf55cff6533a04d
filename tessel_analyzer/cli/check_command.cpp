#include "tessel_analyzer/cli/check_command.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "tessel_analyzer/cli/exit_codes.hpp"
#include "tessel_analyzer/data/cell_text.hpp"
#include "tessel_analyzer/data/id_number.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/errors.hpp"

namespace tessel::cli {
namespace {

using data::PersonSheet;

void print_persons(const PersonSheet& sheet, std::ostream& out) {
    const auto& rules = data::person_field_rules();
    for (const PersonRecord& person : sheet.persons) {
        nlohmann::ordered_json line;
        for (const data::FieldRule& rule : rules) {
            line[rule.field] = field_of(person, rule.field);
        }
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
}

std::string column_label(const PersonSheet& sheet, std::size_t column) {
    return "第 " + std::to_string(column + 1) + " 列“" + sheet.columns[column] + "”";
}

void print_field_sources(const PersonSheet& sheet, std::ostream& err) {
    const auto& rules = data::person_field_rules();
    for (std::size_t field = 0; field < rules.size(); ++field) {
        std::map<std::size_t, std::size_t> persons_by_column;
        std::size_t missing = 0;
        for (const auto& sources : sheet.sources) {
            if (sources[field]) {
                // A column's count starts at zero on first use, and the map later lists columns
                // from left to right. Several columns can appear for one field when persons got it
                // from different places.
                ++persons_by_column[*sources[field]];
            } else {
                ++missing;
            }
        }
        err << rules[field].field << ":";
        if (persons_by_column.empty()) {
            err << " 没有取到值的列";
        }
        for (const auto& [column, count] : persons_by_column) {
            err << " " << column_label(sheet, column) << " " << count << " 人";
        }
        // With no source column at all, the text above already covers everyone, so the missing
        // count would only repeat it.
        if (missing > 0 && !persons_by_column.empty()) {
            err << "，空 " << missing << " 人";
        }
        err << '\n';
    }
}

// The sheet rows of some persons: the first few, then how many more.
std::string rows_named(const PersonSheet& sheet, const std::vector<std::size_t>& persons) {
    constexpr std::size_t kListedRows = 10;
    if (persons.empty()) {
        return {};
    }
    std::string text = "（第 ";
    for (std::size_t i = 0; i < persons.size() && i < kListedRows; ++i) {
        text += (i == 0 ? "" : "、") + std::to_string(sheet.sheet_row(persons[i]));
    }
    text += " 行";
    if (persons.size() > kListedRows) {
        text += "，另有 " + std::to_string(persons.size() - kListedRows) + " 人";
    }
    return text + "）";
}

void print_id_summary(const PersonSheet& sheet, std::ostream& err) {
    std::vector<std::size_t> without_id;
    std::vector<std::size_t> stored_as_number;
    std::vector<std::size_t> wrong_check_digit;
    for (std::size_t person = 0; person < sheet.persons.size(); ++person) {
        const PersonRecord& record = sheet.persons[person];
        const std::string& id = field_of(record, field::id_number);
        if (id.empty()) {
            without_id.push_back(person);
        } else if (data::has_id_number_stored_as_number(record)) {
            stored_as_number.push_back(person);
        } else if (!data::has_valid_check_digit(id)) {
            wrong_check_digit.push_back(person);
        }
    }
    err << "缺少身份证号: " << without_id.size() << " 人" << rows_named(sheet, without_id) << '\n';
    err << "身份证号被存为数字、末几位已丢失（不查询，请将该列设为文本格式，重新输入）: "
        << stored_as_number.size() << " 人" << rows_named(sheet, stored_as_number) << '\n';
    err << "身份证号校验位不正确（或不是 18 位）: " << wrong_check_digit.size() << " 人"
        << rows_named(sheet, wrong_check_digit) << '\n';
}

std::string change_reasons(const data::CellTextChanges& changes) {
    std::string reasons;
    const auto add = [&](bool present, const char* reason) {
        if (present) {
            reasons += reasons.empty() ? reason : std::string("；") + reason;
        }
    };
    add(changes.invalid_utf8, "含无效的 UTF-8 字节，改为 U+FFFD");
    add(changes.forbidden_characters, "含 XML 不允许的字符，按 Excel 的方式写作 _xHHHH_");
    add(changes.literal_escapes, "含形如 _xHHHH_ 的文字，加 _x005F_ 保护");
    add(changes.cut, "超过单元格上限 32767 个字符，截断");
    return reasons;
}

// The persons and columns whose text the result workbook will hold changed, so that the
// user can correct the sheet first. At most kListedChanges are listed one by one.
void print_changed_text(const PersonSheet& sheet, std::ostream& err) {
    constexpr std::size_t kListedChanges = 20;
    const auto& rules = data::person_field_rules();
    std::size_t changed = 0;
    for (std::size_t person = 0; person < sheet.persons.size(); ++person) {
        for (std::size_t field = 0; field < rules.size(); ++field) {
            const data::SafeCellText safe =
                data::safe_cell_text(field_of(sheet.persons[person], rules[field].field));
            if (!safe.changes.any()) {
                continue;
            }
            if (++changed <= kListedChanges) {
                // The dereference relies on the sheet recording a source column for a field whose
                // text needs a change.
                const std::size_t column = *sheet.sources[person][field];
                err << "第 " << person + 1 << " 人 " << rules[field].field << "（"
                    << data::safe_cell_text(column_label(sheet, column)).text
                    << "）写入结果时将改动：" << change_reasons(safe.changes) << '\n';
            }
        }
    }
    // Counting goes on after the listing stops: 25 changes give 20 lines and then the total of 25.
    if (changed > kListedChanges) {
        err << "……写入结果时共改动 " << changed << " 处文字\n";
    }
}

}  // namespace

int run_check(const std::string& input, std::ostream& out, std::ostream& err) {
    const auto failed = [&err](const std::exception& failure, int status) {
        err << "读取失败：" << failure.what() << '\n';
        return status;
    };
    try {
        const PersonSheet sheet = data::load_person_sheet(input);
        print_persons(sheet, out);
        out.flush();
        err << "人员名单 " << input << ": 共 " << sheet.persons.size() << " 人\n";
        print_field_sources(sheet, err);
        print_id_summary(sheet, err);
        print_changed_text(sheet, err);
        if (const auto missing = data::missing_id_numbers(sheet)) {
            err << "无法查询：" << missing->text << '\n';
            return EXIT_BAD_INPUT;
        }
        return EXIT_DONE;
    } catch (const FileNotFoundError& failure) {
        return failed(failure, EXIT_BAD_INPUT);
    } catch (const WorkbookReadError& failure) {
        return failed(failure, EXIT_BAD_INPUT);
    } catch (const std::exception& failure) {
        return failed(failure, EXIT_OTHER_ERROR);
    }
}

}  // namespace tessel::cli
