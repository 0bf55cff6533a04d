// read_first_sheet on workbooks from independent writers and on hand-made packages that
// each show one feature of the format.

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "sheet_fixtures.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/data/workbook_parts.hpp"
#include "tessel_analyzer/errors.hpp"

namespace tessel::test {
namespace {

using data::read_first_sheet;
using data::SheetRow;
using Rows = std::vector<SheetRow>;

// The values come back as text by fixed rules: a boolean reads TRUE or FALSE, a date at midnight
// loses its time part, and the markers NA and NULL become empty strings. Gaps before a value are
// filled, so the last row needs four empty strings to keep its text in the fifth column, and the
// empty row above it stays as an empty entry.
TEST(SheetReader, ReadsEveryCellKindOfAnOpenpyxlWorkbook) {
    TempFolder folder;
    const fs::path book = folder / "persons.xlsx";
    write_openpyxl(folder, nlohmann::json::parse(R"([
        ["姓名", "身份证号", "手机号", "金额", "登记日", "登记时间", "时刻", "有效"],
        ["  张三\u3000", "11010519491231002X", 13800138000, 0.1, {"date": "2024-01-05"},
         {"datetime": "2024-01-05T10:30:00"}, {"time": "08:15:00"}, true],
        ["NA", "NULL", -42, 2.5, null, null, null, false],
        [],
        [null, null, null, null, "末行"]
    ])"),
                   book);
    EXPECT_EQ(read_first_sheet(book.string()),
              (Rows{{"姓名", "身份证号", "手机号", "金额", "登记日", "登记时间", "时刻", "有效"},
                    {"  张三\u3000", "11010519491231002X", "13800138000", "0.1", "2024-01-05",
                     "2024-01-05 10:30:00", "08:15:00", "TRUE"},
                    {"", "", "-42", "2.5", "", "", "", "FALSE"},
                    {},
                    {"", "", "", "", "末行"}}));
}

// Row and column arguments count from 0 here, so the call with 2, 1 fills cell B3. The second
// sheet stays empty and must not affect the result, because the first one is read.
TEST(SheetReader, ReadsALibxlsxwriterWorkbookWithSharedAndRichStrings) {
    TempFolder folder;
    const fs::path book = folder / "writer.xlsx";
    lxw_workbook* workbook = workbook_new(book.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "名单");
    workbook_add_worksheet(workbook, "其他");
    lxw_format* date_format = workbook_add_format(workbook);
    // The unquoted y, m and d mark this as a date format; the quoted characters are literal text.
    // The cell still reads as 2023-12-31 23:59:59, since the reader uses its own layout and not
    // the one the format describes.
    format_set_num_format(date_format, "yyyy\"年\"m\"月\"d\"日\"");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    // The library ignores a blank cell that has no format, so this style is what gets the cell at
    // row index 6 into the file.
    lxw_format* empty_style = workbook_add_format(workbook);
    format_set_italic(empty_style);
    worksheet_write_string(sheet, 0, 0, "姓名", nullptr);
    worksheet_write_string(sheet, 0, 1, "手机号", nullptr);
    worksheet_write_string(sheet, 1, 0, "李四", nullptr);
    worksheet_write_number(sheet, 1, 1, 13800138000.0, nullptr);
    worksheet_write_number(sheet, 1, 2, 0.25, nullptr);
    lxw_datetime when = {2023, 12, 31, 23, 59, 59};
    worksheet_write_datetime(sheet, 1, 3, &when, date_format);
    worksheet_write_boolean(sheet, 1, 4, 0, nullptr);
    lxw_rich_string_tuple first = {bold, const_cast<char*>("王")};
    lxw_rich_string_tuple second = {nullptr, const_cast<char*>("五")};
    // The library walks this array until it meets a null pointer, so the terminator must stay
    // last. The two runs differ in format but must be joined to one text, 王五.
    lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
    worksheet_write_rich_string(sheet, 2, 0, runs, nullptr);
    // The last argument is the stored result of the formula. The reader evaluates nothing and
    // returns that stored 12.
    worksheet_write_formula_str(sheet, 2, 1, "=\"1\"&\"2\"", nullptr, "12");
    // This repeats the text of A1, so two cells refer to the same shared string and both must
    // resolve to it.
    worksheet_write_string(sheet, 2, 2, "姓名", nullptr);
    // A styled cell without a value does not extend the result: the expected rows stop at the
    // third, with no empty entries up to the seventh.
    worksheet_write_blank(sheet, 6, 0, empty_style);
    // Closing writes the file and frees the workbook with its sheets and formats, so it must
    // precede the read and none of those pointers may be used afterwards.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

    EXPECT_EQ(read_first_sheet(book.string()),
              (Rows{{"姓名", "手机号"},
                    {"李四", "13800138000", "0.25", "2023-12-31 23:59:59", "FALSE"},
                    {"王五", "12", "姓名"}}));
}

// One hand-made package: its parts as name and content pairs, the rows it must yield, and a name
// that labels a failure.
struct PackageCase {
    const char* name;
    ZipEntries entries;
    Rows rows;
};

// Positions and types are written out by hand to reach forms that a library may not produce. Where
// a cell lacks a reference it takes the column after its predecessor: the cell following E1 lands
// in F, and C and D are filled with empty strings. A row numbered 4 after two unnumbered rows
// leaves an empty third one.
TEST(SheetReader, ReadsEachCellForm) {
    // This is a reading aid attached to a string, not part of its value. If it leaked in, the
    // first case would give 王五 followed by ワン.
    const std::string phonetic = "<rPh sb=\"0\" eb=\"1\"><t>ワン</t></rPh>";
    // A style number picks an entry of the list given to styles, counted from 0: s=2 means format
    // 164, a date code, so 45296.5 becomes noon on 2024-01-05. With s=3 the code 0.00_ shows no
    // date and the number stays. So does a number whose style, 99, lies past the five entries, and
    // the negative -3 under a date format. In the 1904 case the serial 43834 is 45296 less the
    // 1462 days between the two systems, hence the same date.
    const PackageCase cases[] = {
        {"shared strings with rich runs, phonetic runs left out",
         xlsx_entries(worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                "<c r=\"B1\" t=\"s\"><v> 1 </v></c></row>"),
                      shared_strings("<si><r><rPr><b/></rPr><t>王</t></r><r><t "
                                     "xml:space=\"preserve\">五 </t></r>" +
                                     phonetic + "</si><si><t>A_x000D_B</t></si>")),
         {{"王五 ", "A\rB"}}},
        {"inline strings with runs and phonetic runs",
         xlsx_entries(worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>赵</t><r><t>六</t>"
                                "</r>" +
                                phonetic + "</is></c></row>")),
         {{"赵六"}}},
        {"cells and rows without references follow the one before",
         xlsx_entries(worksheet("<row><c><v>1</v></c><c><v>2</v></c><c r=\"E1\"><v>5</v></c>"
                                "<c><v>6</v></c></row><row><c t=\"inlineStr\"><is><t>x</t></is>"
                                "</c></row><row r=\"4\"><c r=\"B4\"><v>7</v></c></row>")),
         {{"1", "2", "", "", "5", "6"}, {"x"}, {}, {"", "7"}}},
        {"long whole numbers exactly as written",
         xlsx_entries(worksheet("<row r=\"1\"><c r=\"A1\"><v>110101199001011234</v></c>"
                                "<c r=\"B1\" t=\"n\"><v>1.3800138E10</v></c>"
                                "<c r=\"C1\"><v>123456789012345678901234567890</v></c></row>")),
         {{"110101199001011234", "13800138000", "123456789012345678901234567890"}}},
        {"formula results, booleans, errors, date cells",
         xlsx_entries(worksheet(
             "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>A2&amp;\"\"</f><v>文本</v></c>"
             "<c r=\"B1\"><f>1+1</f><v>2</v></c><c r=\"C1\" t=\"b\"><v>1</v></c>"
             "<c r=\"D1\" t=\"e\"><v>#N/A</v></c><c r=\"E1\" t=\"d\"><v>2024-02-29T00:00:00</v>"
             "</c><c r=\"F1\"><f>A9</f></c><c r=\"G1\" t=\"d\"><v>2024-02-29T13:05:09</v></c>"
             "</row>")),
         {{"文本", "2", "TRUE", "#N/A", "2024-02-29", "", "2024-02-29 13:05:09"}}},
        {"date formats from built-in ids and custom codes, cell formats only",
         xlsx_entries(
             worksheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45296</v></c>"
                       "<c r=\"B1\" s=\"2\"><v>45296.5</v></c><c r=\"C1\" s=\"3\"><v>45296</v>"
                       "</c><c r=\"D1\" s=\"0\"><v>45296</v></c><c r=\"E1\" s=\"4\"><v>45296"
                       "</v></c><c r=\"F1\" s=\"99\"><v>45296</v></c>"
                       "<c r=\"G1\" s=\"1\"><v>-3</v></c></row>"),
             "",
             styles("<numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd hh:mm\"/>"
                    "<numFmt numFmtId=\"165\" formatCode=\"0.00_ \"/>",
                    {0, 14, 164, 165, 31})),
         {{"2024-01-05", "2024-01-05 12:00:00", "45296", "45296", "2024-01-05", "45296", "-3"}}},
        {"the 1904 date system",
         xlsx_entries(worksheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43834</v></c></row>"), "",
                      styles("", {0, 14}), "<workbookPr date1904=\"1\"/>"),
         {{"2024-01-05"}}},
        {"NA, NULL and empty values are missing; rows end with the last value",
         xlsx_entries(worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>NA</t></is></c>"
                                "<c r=\"B1\" t=\"inlineStr\"><is><t>na</t></is></c></row>"
                                "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>NULL</t></is></c>"
                                "<c r=\"C2\" t=\"inlineStr\"><is><t></t></is></c></row>"
                                "<row r=\"3\"><c r=\"A3\" t=\"str\"><v>x</v></c></row>"
                                "<row r=\"9\"><c r=\"A9\" s=\"1\"/><c r=\"B9\" t=\"inlineStr\"><is>"
                                "<t>NA</t></is></c></row>")),
         {{"", "na"}, {}, {"x"}}},
        {"a sheet without rows", xlsx_entries(worksheet("")), {}},
    };
    TempFolder folder;
    for (const PackageCase& c : cases) {
        // The cases share one path, so each must be read before the next is written, and the case
        // name is what tells failures apart.
        const fs::path book = folder / "case.xlsx";
        write_zip(book, c.entries, true);
        EXPECT_EQ(read_first_sheet(book.string()), c.rows) << c.name;
    }
}

// Works on its own copy, so a shared base package stays unchanged. A part with exactly this name,
// letter case included, keeps its place and gets the new content; otherwise the part is added at
// the end.
ZipEntries with_part(ZipEntries entries, const std::string& name, const std::string& content) {
    for (auto& [part, text] : entries) {
        if (part == name) {
            text = content;
            return entries;
        }
    }
    entries.emplace_back(name, content);
    return entries;
}

// Also works on a copy. A name that is not present leaves the list as it was.
ZipEntries without_part(ZipEntries entries, const std::string& name) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == name; });
    return entries;
}

// With the prefix x the root becomes x:workbook and xmlns:x is declared; with an empty prefix the
// same namespace is the default one. The sheets text is inserted as given, so a caller that passes
// a prefix must also put it on its own sheet elements.
std::string workbook_of_sheets(const std::string& sheets, const std::string& prefix = "") {
    const std::string p = prefix.empty() ? "" : prefix + ":";
    return "<" + p + "workbook xmlns" + (prefix.empty() ? "" : ":" + prefix) + "=\"" +
           kMainNamespace + "\" xmlns:r=\"" + kRelationshipNamespace + "\"><" + p + "sheets>" +
           sheets + "</" + p + "sheets></" + p + "workbook>";
}

// The text sits in the cell as an inline string, so the sheet needs no shared string part. It is
// inserted without escaping and must already be valid XML content.
std::string one_cell_sheet(const std::string& text, const std::string& prefix = "") {
    const std::string p = prefix.empty() ? "" : prefix + ":";
    return "<" + p + "worksheet xmlns" + (prefix.empty() ? "" : ":" + prefix) + "=\"" +
           kMainNamespace + "\"><" + p + "sheetData><" + p + "row r=\"1\"><" + p +
           "c r=\"A1\" t=\"inlineStr\"><" + p + "is><" + p + "t>" + text + "</" + p + "t></" + p +
           "is></" + p + "c></" + p + "row></" + p + "sheetData></" + p + "worksheet>";
}

// The path under test runs from the package relationships to the workbook, from its first
// worksheet entry to a relationship id, and from there to the part. A workbook's own relationships
// lie in a _rels folder beside it, which is why book/main.xml comes with book/_rels/main.xml.rels.
TEST(SheetReader, FindsTheFirstWorksheetThroughTheRelationships) {
    // The sheet in the base has no rows, so picking it by mistake gives an empty result and not
    // the expected cell.
    const ZipEntries base = xlsx_entries(worksheet(""));
    // In the first case rId7 is listed before rId1 and points to sheet2.xml, so neither id order
    // nor file order gives the right sheet. The chart sheet case adds no part for the chart, as
    // its relationship type is enough to skip it.
    const struct {
        const char* name;
        ZipEntries entries;
    } cases[] = {
        {"sheet order of workbook.xml, not of the files",
         with_part(
             with_part(
                 with_part(base, "xl/workbook.xml",
                           workbook_of_sheets("<sheet name=\"b\" sheetId=\"2\" r:id=\"rId7\"/>"
                                              "<sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>")),
                 "xl/_rels/workbook.xml.rels",
                 relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                               relationship("rId7", "worksheet", "worksheets/sheet2.xml"))),
             "xl/worksheets/sheet2.xml", one_cell_sheet("第一"))},
        {"a chart sheet before the first worksheet is passed over",
         with_part(
             with_part(
                 with_part(base, "xl/workbook.xml",
                           workbook_of_sheets("<sheet name=\"图\" sheetId=\"2\" r:id=\"rId5\"/>"
                                              "<sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>")),
                 "xl/_rels/workbook.xml.rels",
                 relationships(relationship("rId5", "chartsheet", "chartsheets/sheet1.xml") +
                               relationship("rId1", "worksheet", "/xl/worksheets/sheet1.xml"))),
             "xl/worksheets/sheet1.xml", one_cell_sheet("第一"))},
        {"absolute targets and a workbook outside xl/",
         {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "/book/main.xml"))},
          {"book/main.xml", workbook_of_sheets("<sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>")},
          {"book/_rels/main.xml.rels",
           relationships(relationship("rId1", "worksheet", "/data/s.xml"))},
          {"data/s.xml", one_cell_sheet("第一")}}},
        {"relative targets with ./ and ../",
         {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "./book/main.xml"))},
          {"book/main.xml", workbook_of_sheets("<sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>")},
          {"book/_rels/main.xml.rels",
           relationships(relationship("rId1", "worksheet", "../data/./s.xml"))},
          {"data/s.xml", one_cell_sheet("第一")}}},
        {"prefixed element names and part names in other letter case",
         {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/Workbook.xml"))},
          {"xl/workbook.xml",
           workbook_of_sheets("<x:sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>", "x")},
          {"xl/_rels/workbook.xml.rels",
           relationships(relationship("rId1", "worksheet", "worksheets/Sheet1.xml"))},
          {"xl/worksheets/sheet1.xml", one_cell_sheet("第一", "x")}}},
        {"no package relationships: the usual workbook place",
         without_part(with_part(base, "xl/worksheets/sheet1.xml", one_cell_sheet("第一")),
                      "_rels/.rels")},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const fs::path book = folder / "case.xlsx";
        write_zip(book, c.entries);
        EXPECT_EQ(read_first_sheet(book.string()), (Rows{{"第一"}})) << c.name;
    }
}

// The first argument is the folder of the part that holds the relationship, with its closing
// slash. The result has no leading slash, matching the names used inside the package.
TEST(SheetReader, ResolvesRelationshipTargets) {
    EXPECT_EQ(data::resolve_part_name("xl/", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    // A leading slash means the package root, so the folder is ignored and xl/ is not doubled.
    EXPECT_EQ(data::resolve_part_name("xl/", "/xl/worksheets/sheet1.xml"),
              "xl/worksheets/sheet1.xml");
    // The .. removes sub and the single dot is dropped, which leaves xl/a/b.xml.
    EXPECT_EQ(data::resolve_part_name("xl/sub/", "../a/./b.xml"), "xl/a/b.xml");
    // The first .. removes xl; the other two find nothing left to remove and are ignored, so the
    // name stays within the package.
    EXPECT_EQ(data::resolve_part_name("xl/", "../../../b.xml"), "b.xml");
}

TEST(SheetReader, ReadsXlsWorkbooksByTheSameRules) {
    TempFolder folder;
    const fs::path book = folder / "persons.xls";
    write_xlwt(folder, nlohmann::json::parse(R"([
        ["姓名", "身份证号", "手机号", "金额", "登记日", "登记时间"],
        [" 张三 ", "11010519491231002X", 13800138000, 0.1, {"date": "2024-01-05"},
         {"datetime": "2024-01-05T10:30:00"}],
        ["NA", "NULL", 7, -2.5, {"datetime": "2024-01-05T00:00:00"}],
        [],
        [null, null, "末行"]
    ])"),
               book);
    // The rules match those for xlsx: spaces around the name are kept, NA and NULL turn empty, a
    // datetime at midnight shows just the date, and the empty row holds its place before the last
    // one.
    const Rows expected{
        {"姓名", "身份证号", "手机号", "金额", "登记日", "登记时间"},
        {" 张三 ", "11010519491231002X", "13800138000", "0.1", "2024-01-05", "2024-01-05 10:30:00"},
        {"", "", "7", "-2.5", "2024-01-05"},
        {},
        {"", "", "末行"}};
    EXPECT_EQ(read_first_sheet(book.string()), expected);

    // The format follows the content, not the name.
    fs::copy_file(book, folder / "really-xls.xlsx");
    EXPECT_EQ(read_first_sheet((folder / "really-xls.xlsx").string()), expected);
    // The reverse of the copy above: a zip package under an xls name must still be read as xlsx.
    write_zip(folder / "really-xlsx.xls", xlsx_entries(one_cell_sheet("xlsx")));
    EXPECT_EQ(read_first_sheet((folder / "really-xlsx.xls").string()), (Rows{{"xlsx"}}));
}

// The folder is missing as well as the file, and both names hold non-ASCII characters that must
// reach the message unchanged.
TEST(SheetReader, MissingFileFailsWithThePathAsGiven) {
    TempFolder folder;
    const std::string path = (folder / "不存在" / "名单.xlsx").string();
    try {
        read_first_sheet(path);
        // Reached when the read returns normally. FAIL records the failure and leaves the test
        // without throwing, so the handler below cannot swallow it. An exception of another type
        // passes the handler and fails the test too.
        FAIL() << "no error";
    } catch (const FileNotFoundError& error) {
        EXPECT_EQ(std::string(error.what()), "未找到输入文件: " + path);
    }
}

}  // namespace
}  // namespace tessel::test
