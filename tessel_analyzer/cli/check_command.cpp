/*
 * Loads the person workbook once and then reports on it in four passes, so a workbook that cannot
 * be loaded prints no persons. Records go to one stream and remarks to the other, which leaves the
 * first fit for a program to parse. The passes that go by field share the order of
 * data::person_field_rules(): a position in that list is also the position in a person's entry of
 * sheet.sources, which itself runs parallel to sheet.persons.
 */
#include "tessel_analyzer/cli/check_command.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "tessel_analyzer/data/cell_text.hpp"
#include "tessel_analyzer/data/id_number.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"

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

void print_id_summary(const PersonSheet& sheet, std::ostream& err) {
    std::size_t without_id = 0;
    std::size_t wrong_check_digit = 0;
    for (const PersonRecord& person : sheet.persons) {
        const std::string& id = field_of(person, field::id_number);
        if (id.empty()) {
            ++without_id;
        } else if (!data::has_valid_check_digit(id)) {
            // An empty ID number is counted above and not here, so the two totals never share a
            // person.
            ++wrong_check_digit;
        }
    }
    err << "缺少身份证号: " << without_id << " 人\n";
    err << "身份证号校验位不正确（或不是 18 位）: " << wrong_check_digit << " 人\n";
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
    try {
        const PersonSheet sheet = data::load_person_sheet(input);
        print_persons(sheet, out);
        // Flushed before the first remark so that the records come first when both streams end up
        // in the same place.
        out.flush();
        err << "人员名单 " << input << ": 共 " << sheet.persons.size() << " 人\n";
        print_field_sources(sheet, err);
        print_id_summary(sheet, err);
        print_changed_text(sheet, err);
        return 0;
    } catch (const std::exception& failure) {
        err << "读取失败：" << failure.what() << '\n';
        return 1;
    }
}

}  // namespace tessel::cli
