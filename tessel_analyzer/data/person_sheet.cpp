#include "tessel_analyzer/data/person_sheet.hpp"

#include <algorithm>
#include <filesystem>

#include "tessel_analyzer/data/id_number.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"
#include "tessel_analyzer/text.hpp"

namespace tessel::data {
namespace {

constexpr std::string_view kTenThousandYuan = "（万元）";

// A row may be shorter than the header; a cell beyond its end reads as empty. The empty string is
// static because the caller receives a reference to it.
const std::string& cell_of(const SheetRow& row, std::size_t column) {
    static const std::string empty;
    return column < row.size() ? row[column] : empty;
}

bool holds_trimmed(const SheetRow& row, std::string_view text) {
    return std::any_of(row.begin(), row.end(),
                       [&](const std::string& cell) { return trim_text(cell) == text; });
}

// The header spans two rows when "序号" stands in the first and a mobile number title in the second.
// Both are required, so an ordinary header followed by a data row is not mistaken for one.
bool has_grouped_header(const std::vector<SheetRow>& rows) {
    if (rows.size() < 2) {
        return false;
    }
    return holds_trimmed(rows[0], "序号") &&
           (holds_trimmed(rows[1], "手机号") || holds_trimmed(rows[1], "手机号码"));
}

std::vector<std::string> grouped_column_names(const SheetRow& upper, const SheetRow& lower) {
    std::vector<std::string> names(std::max(upper.size(), lower.size()));
    for (std::size_t column = 0; column < names.size(); ++column) {
        std::string name = trim_text(cell_of(lower, column));
        // The lower title is the more specific and wins; the upper one fills in where the lower is
        // blank. "序号" above an empty cell stays "序号", and "联系" above "手机号" becomes "手机号".
        names[column] = name.empty() ? trim_text(cell_of(upper, column)) : std::move(name);
    }
    return names;
}

std::string normalized_column_name(std::string name) {
    // After an erase the search resumes at the same position, where the following text has moved
    // up. "收入（万元）" becomes "收入".
    for (std::size_t at = name.find(kTenThousandYuan); at != std::string::npos;
         at = name.find(kTenThousandYuan, at)) {
        name.erase(at, kTenThousandYuan.size());
    }
    return trim_text(name);
}

bool contains_any(const std::string& name, std::span<const std::string_view> markers) {
    return std::any_of(markers.begin(), markers.end(), [&](std::string_view marker) {
        return name.find(marker) != std::string::npos;
    });
}

// The place of the ID number among person_field_rules().
constexpr std::size_t kIdNumberRule = 1;

// What the header row holds, as the user sees it: its cells in order, the first few.
std::string header_description(const PersonSheet& sheet) {
    constexpr std::size_t kNamesShown = 10;
    std::string text = sheet.header_rows == 2 ? "本表第一、二行为：" : "本表第一行为：";
    if (sheet.columns.empty()) {
        return sheet.header_rows == 0 ? "本表是空的" : "本表第一行是空的";
    }
    for (std::size_t column = 0; column < sheet.columns.size() && column < kNamesShown; ++column) {
        text += column == 0 ? "“" : "、“";
        text += sheet.columns[column] + "”";
    }
    if (sheet.columns.size() > kNamesShown) {
        text += "等 " + std::to_string(sheet.columns.size()) + " 列";
    }
    return text;
}

}  // namespace

const std::string& RowView::cell(std::size_t column) const {
    return cell_of(cells, column);
}

// Within a rule, the exact titles come first in order of preference, then the fragments for a
// looser match. The name rule has no fragments, so a name column needs one of its exact titles.
// The arrays of four in load_person_sheet follow the order of these rules, so a further rule means
// enlarging them as well.
const std::array<FieldRule, 4>& person_field_rules() {
    static const std::array<FieldRule, 4> rules = {{
        {field::full_name, {"姓名", "姓名（必填）", "名字"}, {}},
        {field::id_number, {"身份证号", "身份证号码", "身份证", "证件号码"}, {"证件", "身份证"}},
        {field::mobile,
         {"手机号码", "手机号", "手机号码（必填）", "联系电话", "联系方式", "电话"},
         {"手机"}},
        {field::address,
         {"地址", "住址", "联系地址", "通讯地址", "房屋地址", "现住地址", "户籍地址", "现居住地"},
         {"址", "房屋"}},
    }};
    return rules;
}

void _normalize_columns(PersonTable& table) {
    for (std::string& name : table.columns) {
        name = normalized_column_name(std::move(name));
    }
}

PersonTable _prepare_dataframe(const std::string& excel_path) {
    SheetCells sheet = read_first_sheet_cells(excel_path);
    std::vector<SheetRow>& rows = sheet.rows;
    PersonTable table;
    if (has_grouped_header(rows)) {
        table.columns = grouped_column_names(rows[0], rows[1]);
        table.header_rows = 2;
    } else if (!rows.empty()) {
        table.columns = std::move(rows[0]);
        table.header_rows = 1;
    }
    const auto header = static_cast<std::ptrdiff_t>(table.header_rows);
    table.rows.assign(std::make_move_iterator(rows.begin() + header),
                      std::make_move_iterator(rows.end()));
    if (sheet.number_cells.size() > table.header_rows) {
        table.number_cells.assign(std::make_move_iterator(sheet.number_cells.begin() + header),
                                  std::make_move_iterator(sheet.number_cells.end()));
    }
    _normalize_columns(table);
    return table;
}

// Lists column indexes, best first: exact titles in candidate order, then columns whose name
// contains a fuzzy key, in sheet order. With the mobile rule, columns "手机2" and "手机号" give 1, 0,
// 1. The repeat does no harm, as a search gets to it only after finding that cell empty.
std::vector<std::size_t> lookup_order(const std::vector<std::string>& columns,
                                      std::span<const std::string_view> candidates,
                                      std::span<const std::string_view> fuzzy_keys) {
    std::vector<std::size_t> order;
    for (const std::string_view candidate : candidates) {
        for (std::size_t column = 0; column < columns.size(); ++column) {
            if (columns[column] == candidate) {
                order.push_back(column);
            }
        }
    }
    for (std::size_t column = 0; column < columns.size(); ++column) {
        if (contains_any(columns[column], fuzzy_keys)) {
            order.push_back(column);
        }
    }
    return order;
}

namespace {

// The choice is made per row: where the preferred column is empty, the next one in order supplies
// the value.
std::optional<std::size_t> first_filled(const RowView& row, std::span<const std::size_t> order) {
    for (const std::size_t column : order) {
        if (!row.cell(column).empty()) {
            return column;
        }
    }
    return std::nullopt;
}

}  // namespace

// Ranks the columns anew at each call; load_person_sheet instead ranks them once and reuses the
// result for its rows.
std::optional<std::size_t> pick_column(const RowView& row,
                                       std::span<const std::string_view> candidates,
                                       std::span<const std::string_view> fuzzy_keys) {
    return first_filled(row, lookup_order(row.columns, candidates, fuzzy_keys));
}

// Gives an empty string when no matching column holds a value.
std::string _pick_value(const RowView& row, std::span<const std::string_view> candidates,
                        std::span<const std::string_view> fuzzy_keys) {
    const std::optional<std::size_t> column = pick_column(row, candidates, fuzzy_keys);
    return column ? trim_text(row.cell(*column)) : std::string();
}

PersonSheet load_person_sheet(const std::string& excel_path) {
    std::error_code error;
    if (!std::filesystem::exists(platform::path_from_utf8(excel_path), error)) {
        throw FileNotFoundError("未找到输入文件: " + excel_path);
    }
    PersonTable table = _prepare_dataframe(excel_path);
    const auto& rules = person_field_rules();
    std::array<std::vector<std::size_t>, 4> orders;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        orders[i] = lookup_order(table.columns, rules[i].candidates, rules[i].fuzzy_keys);
    }
    // Every row becomes a person, empty rows before the last value included; a single value
    // far down the sheet would make a million records of a tiny file.
    if (table.rows.size() > MAX_PERSON_ROWS) {
        throw WorkbookReadError("无法读取工作簿 " + excel_path + "：文件过大：人员名单有 " +
                                std::to_string(table.rows.size()) + " 行，超过 " +
                                std::to_string(MAX_PERSON_ROWS) + " 行，请拆分后再查询");
    }
    PersonSheet sheet;
    sheet.persons.reserve(table.rows.size());
    sheet.sources.reserve(table.rows.size());
    for (std::size_t index = 0; index < table.rows.size(); ++index) {
        SheetRow& cells = table.rows[index];
        const RowView row{table.columns, cells};
        PersonRecord person;
        std::array<std::optional<std::size_t>, 4> sources;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            sources[i] = first_filled(row, orders[i]);
            person[rules[i].field] = sources[i] ? trim_text(row.cell(*sources[i])) : "";
        }
        const std::optional<std::size_t> id_column = sources[kIdNumberRule];
        if (id_column && is_marked(table.number_cells, index, *id_column) &&
            number_lost_id_digits(person[field::id_number])) {
            person[field::remark] = ID_NUMBER_STORED_AS_NUMBER;
        }
        sheet.persons.push_back(std::move(person));
        sheet.sources.push_back(sources);
        // Give the row's memory back at once: a large sheet is never held twice.
        SheetRow().swap(cells);
        if (index < table.number_cells.size()) {
            std::vector<bool>().swap(table.number_cells[index]);
        }
    }
    sheet.columns = std::move(table.columns);
    sheet.header_rows = table.header_rows;
    return sheet;
}

std::optional<MissingIdNumbers> missing_id_numbers(const PersonSheet& sheet) {
    const bool someone_has_one = std::any_of(
        sheet.persons.begin(), sheet.persons.end(),
        [](const PersonRecord& person) { return !field_of(person, field::id_number).empty(); });
    if (someone_has_one) {
        return std::nullopt;
    }
    const FieldRule& rule = person_field_rules()[kIdNumberRule];
    const std::vector<std::size_t> id_columns =
        lookup_order(sheet.columns, rule.candidates, rule.fuzzy_keys);
    std::string text = "人员名单中没有身份证号：";
    if (sheet.persons.empty()) {
        text += "表头下没有人员。";
    } else if (id_columns.empty()) {
        text += "未找到身份证号列。";
    } else {
        text += "第 " + std::to_string(id_columns.front() + 1) + " 列“" +
                sheet.columns[id_columns.front()] + "”是空的。";
    }
    text += "身份证号一列的表头须为";
    for (std::size_t i = 0; i < rule.candidates.size(); ++i) {
        text += i == 0 ? "“" : i + 1 == rule.candidates.size() ? "或“" : "、“";
        text += std::string(rule.candidates[i]) + "”";
    }
    text += "，写在工作表的第一行（表头）";
    return MissingIdNumbers{.text = text + "；" + header_description(sheet) + "。",
                            .log_text = text + "。"};
}

// For callers that need neither the column names nor the source of each value.
std::vector<PersonRecord> load_person_info(const std::string& excel_path) {
    return load_person_sheet(excel_path).persons;
}

}  // namespace tessel::data
