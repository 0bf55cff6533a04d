// The person sheet: header layouts, column recognition, trimming and empty rows.

#include <gtest/gtest.h>

#include <array>

#include "sheet_fixtures.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/errors.hpp"

namespace tessel::test {
namespace {

using data::load_person_info;
// full_name, id_number, mobile, address
using Person = std::array<std::string, 4>;

// Puts the fields into a fixed order so that whole lists can be compared. The size check catches a
// record with additional fields, which field_of would not reveal.
std::vector<Person> persons_of(const std::vector<PersonRecord>& records) {
    std::vector<Person> persons;
    for (const PersonRecord& record : records) {
        EXPECT_EQ(record.size(), 4u);
        persons.push_back({field_of(record, field::full_name), field_of(record, field::id_number),
                           field_of(record, field::mobile), field_of(record, field::address)});
    }
    return persons;
}

// An empty persons list means that the sheet must load without error and yield nobody.
struct SheetCase {
    const char* label;
    const char* rows;  // JSON, as for write_openpyxl
    std::vector<Person> persons;
};

TEST(PersonSheet, ReadsEachLayoutAndColumnNaming) {
    // When a header is not taken as grouped, its first row alone names the columns and the second
    // becomes data, which is why the 手机号码（必填） case expects two empty persons. A marker match goes
    // by the column name and not by the content, so 居民身份证 under 证件类型 ends up as the ID number. The
    // R"j( form is needed where a cell ends in a parenthesis followed by a quote, since that pair
    // would close a plain raw string.
    const SheetCase cases[] = {
        {"grouped two-row header",
         R"([["序号", "户主信息", null, null], [null, "姓名", "身份证号", "手机号"],
             [1, "张三", "11010519491231002X", 13800138000]])",
         {{"张三", "11010519491231002X", "13800138000", ""}}},
        {"grouped header with 手机号码 and spaces around the cells",
         R"([[" 序号 ", "户主信息"], [null, " 姓名 ", "身份证号", "手机号码\u3000"],
             [1, "张三", "1", "2"]])",
         {{"张三", "1", "2", ""}}},
        {"手机号码（必填） does not make the header grouped",
         R"([["序号", "户主信息", null, null], [null, "姓名", "身份证号", "手机号码（必填）"],
             [1, "张三", "11010519491231002X", 13800138000]])",
         {{"", "", "", ""}, {"", "", "", ""}}},
        {"single header of second-choice names",
         R"([["姓名（必填）", "身份证号码", "联系电话", "现住地址"],
             ["李四", "110101199001011234", "13800138000", "北京市东城区"]])",
         {{"李四", "110101199001011234", "13800138000", "北京市东城区"}}},
        {"（万元） removed and the name trimmed",
         R"([["姓名", "  地址（万元） "], ["王五", "上海"]])",
         {{"王五", "", "", "上海"}}},
        {"ASCII parentheses are no accepted name and full_name has no markers",
         R"j([["姓名(必填)", "身份证号"], ["赵六", "1"]])j",
         {{"", "1", "", ""}}},
        {"a cell of spaces under an accepted name ends the search",
         R"([["姓名", "名字", "手机号码", "电话"], ["   ", "孙七", "\u3000", "13800138000"]])",
         {{"", "", "", ""}}},
        {"markers when no accepted column is filled",
         R"([["身份证号", "证件类型", "手机号码", "本人手机", "房屋坐落"],
             [null, "居民身份证", null, 13900139000, "幸福里 3 号"]])",
         {{"", "居民身份证", "13900139000", "幸福里 3 号"}}},
        {"the marker pass looks at accepted columns as well, in sheet order",
         R"([["家庭住址", "身份证", "证件号"], ["甲地", "  ", "9"]])",
         {{"", "", "", "甲地"}}},
        {"NA and NULL read as empty; trimming takes ideographic and no-break spaces",
         R"([["姓名", "身份证号", "手机号", "地址"], ["\u3000周八\u00a0", "NA", "NULL", " 北京 "]])",
         {{"周八", "", "", "北京"}}},
        {"an empty row between two persons is a person with nothing",
         R"([["姓名", "身份证号"], ["甲", "1"], [], ["乙", "2"]])",
         {{"甲", "1", "", ""}, {"", "", "", ""}, {"乙", "2", "", ""}}},
        {"numbers stored as whole numbers read as their digits",
         R"([["姓名", "身份证号", "手机号"], ["吴九", 110101199001011, 13800138000]])",
         {{"吴九", "110101199001011", "13800138000", ""}}},
        {"the first of two same-named columns that holds a value stands for the name",
         R"([["手机号", "手机号", "姓名"], [null, "13700137000", "郑十"], ["1", "2", "钱"]])",
         {{"郑十", "", "13700137000", ""}, {"钱", "", "1", ""}}},
        {"cells past the header have no column",
         R"([["姓名"], ["甲", "11010519491231002X"]])",
         {{"甲", "", "", ""}}},
        {"only a header", R"([["姓名", "身份证号"]])", {}},
        {"a grouped header of exactly two rows",
         R"([["序号", "户主信息"], [null, "姓名", "手机号"]])",
         {}},
        {"an empty sheet", R"([])", {}},
    };
    TempFolder folder;
    WorkbookRows workbooks;
    for (const SheetCase& c : cases) {
        // The size before the insertion numbers the file, so the names differ, and workbooks[i]
        // stays paired with cases[i] for the loop that reads them back.
        workbooks.emplace_back(folder / ("名单" + std::to_string(workbooks.size()) + ".xlsx"),
                               nlohmann::json::parse(c.rows));
    }
    write_openpyxl(folder, workbooks);
    for (std::size_t i = 0; i < workbooks.size(); ++i) {
        // The label is printed on a mismatch, since the index alone would not tell which layout
        // failed.
        EXPECT_EQ(persons_of(load_person_info(workbooks[i].first.string())), cases[i].persons)
            << cases[i].label;
    }
}

TEST(PersonSheet, GroupedHeaderNamesColumnsFromBothRows) {
    TempFolder folder;
    const fs::path book = folder / "grouped.xlsx";
    write_openpyxl(folder, nlohmann::json::parse(R"([
        ["序号", "户主信息", null, null, "金额（万元）"],
        [null, "姓名", "身份证号", "手机号"],
        [1, "张三"]
    ])"),
                   book);
    const data::PersonTable table = data::_prepare_dataframe(book.string());
    // A name in the second row wins over the one above it, as 姓名 does over 户主信息. Where the second
    // row has none, the first row's name stays, so 序号 survives and 金额（万元） becomes 金额 once the unit
    // is removed.
    EXPECT_EQ(table.columns,
              (std::vector<std::string>{"序号", "姓名", "身份证号", "手机号", "金额"}));
    // Both header rows must be gone from the data; the check is fatal because the next one reads
    // row 0.
    ASSERT_EQ(table.rows.size(), 1u);
    // Rows are not padded to the header: a wide header must not widen every row.
    EXPECT_EQ(table.rows[0], (data::SheetRow{"1", "张三"}));
}

TEST(PersonSheet, PickValueFollowsBothPassesAndTheWhiteSpaceRule) {
    // 手机号 appears twice and 手机号码 not at all, so the cases cover a repeated name as well as an
    // accepted name without a column.
    const std::vector<std::string> columns = {"联系电话", "手机号", "", "本人手机", "手机号"};
    const std::vector<std::string_view> candidates = {"手机号码", "手机号", "联系电话"};
    const std::vector<std::string_view> markers = {"手机"};
    // The first pass goes through the accepted names and takes the first cell that is not empty;
    // only if it finds none do the markers get their turn. A cell of spaces is not empty: with " "
    // in the first 手机号 column the search stops there and the trimmed result is empty, although 5
    // stands in the second.
    const struct {
        data::SheetRow cells;
        std::string value;
    } cases[] = {
        {{"1", "2", "", "4", "5"}, "2"},   // accepted names in their order, not sheet order
        {{"1", "", "", "4", "5"}, "5"},    // a later column of the same name
        {{"1", "", "", "4", ""}, "1"},     // the next accepted name
        {{"", "", "x", "4", ""}, "4"},     // markers; the unnamed column matches nothing
        {{" 1 ", " ", "", "4", "5"}, ""},  // spaces under an accepted name end the search
        {{"", "", "", "\u3000", "5"}, "5"}, {{"", "", "", " 4\u00a0", ""}, "4"}, {{}, ""},
    };
    for (const auto& c : cases) {
        // Names and cells are paired by position, and the cells may be fewer than the names. The
        // case without cells must give an empty text rather than read past the end of the row.
        const data::RowView row{columns, c.cells};
        EXPECT_EQ(data::_pick_value(row, candidates, markers), c.value)
            << testing::PrintToString(c.cells);
    }
    // Without markers there is no second pass, so the 4 under 本人手机 is not found.
    const data::SheetRow only_marked = {"", "", "", "4", ""};
    EXPECT_EQ(data::_pick_value({columns, only_marked}, candidates), "");
}

TEST(PersonSheet, MissingAndUnreadableFiles) {
    const std::string relative = "没有这个文件夹/名单.xlsx";
    // Caught by hand because the message matters too: it must repeat the relative path exactly as
    // given. An error of another type leaves the test body and fails the test as well.
    try {
        load_person_info(relative);
        FAIL() << "no error";
    } catch (const FileNotFoundError& error) {
        EXPECT_EQ(std::string(error.what()), "未找到输入文件: 没有这个文件夹/名单.xlsx");
    }
    TempFolder folder;
    const fs::path text = folder / "名单.xlsx";
    // Plain text under an .xlsx name: the file exists, so this must be the read error and not the
    // one for a missing file.
    write_file(text, "姓名,身份证号\n");
    EXPECT_THROW(load_person_info(text.string()), WorkbookReadError);
}

}  // namespace
}  // namespace tessel::test
