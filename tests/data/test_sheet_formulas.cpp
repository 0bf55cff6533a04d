// What the readers make of formulas, number cells and encrypted workbooks: an .xls gives the
// results that its FORMULA records keep, read as the .xlsx reader reads them, so that one
// workbook saved in both formats gives the same cells; both readers say which cells hold
// numbers; a workbook with an opening password says so.
#include <gtest/gtest.h>

#include "fixtures/sheet_cases.hpp"
#include "sheet_fixtures.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/errors.hpp"

namespace tessel::test {
namespace {

using data::SheetCells;

std::string long_text() {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "长";
    }
    return text;
}

TEST(SheetFormulas, XlsGivesTheResultsTheXlsxReaderGives) {
    const SheetCells xls = data::read_first_sheet_cells(fixture_path("formulas.xls").string());
    const SheetCells xlsx = data::read_first_sheet_cells(fixture_path("formulas.xlsx").string());
    ASSERT_EQ(xls.rows.size(), 13u);
    ASSERT_EQ(xlsx.rows.size(), xls.rows.size());
    for (std::size_t row = 0; row < xls.rows.size(); ++row) {
        const std::size_t width = std::max(xls.rows[row].size(), xlsx.rows[row].size());
        for (std::size_t column = 0; column < width; ++column) {
            SCOPED_TRACE("row " + std::to_string(row + 1) + ", column " +
                         std::to_string(column + 1));
            EXPECT_EQ(xls.holds_number(row, column), xlsx.holds_number(row, column));
            const std::string in_xls = column < xls.rows[row].size() ? xls.rows[row][column] : "";
            const std::string in_xlsx =
                column < xlsx.rows[row].size() ? xlsx.rows[row][column] : "";
            // LibreOffice keeps 15 significant digits of a number in an .xlsx and the whole
            // double in an .xls: the long numbers agree in their first 15 digits only.
            if (xls.holds_number(row, column) && in_xls.size() > 15) {
                EXPECT_EQ(in_xls.substr(0, 15), in_xlsx.substr(0, 15));
                EXPECT_EQ(in_xls.size(), in_xlsx.size());
            } else {
                EXPECT_EQ(in_xls, in_xlsx);
            }
        }
    }
    const std::vector<std::string> expected_other = {"TRUE", "FALSE",      "#DIV/0!", "#N/A",
                                                     "",     "2024-01-02", "0.25",    long_text()};
    for (std::size_t i = 0; i < expected_other.size(); ++i) {
        const data::SheetRow& row = xls.rows[i + 1];
        EXPECT_EQ(row.size() > 5 ? row[5] : "", expected_other[i]) << "row " << i + 2;
        EXPECT_FALSE(xls.holds_number(i + 1, 5) && i != 6) << "row " << i + 2;
    }
    // Formula results: texts stay texts, numbers are numbers.
    EXPECT_EQ(xls.rows[5][1], "110105197503142014");
    EXPECT_FALSE(xls.holds_number(5, 1));
    EXPECT_EQ(xls.rows[5][2], "13800138004");
    EXPECT_EQ(xls.rows[5][3], "北京市东城区");
    EXPECT_EQ(xls.rows[6][2], "13800138005");
    EXPECT_TRUE(xls.holds_number(6, 2));
    EXPECT_EQ(xls.rows[9][1], "110105750314201");
    EXPECT_TRUE(xls.holds_number(9, 1));
}

TEST(SheetFormulas, BothFormatsGiveTheSamePersons) {
    const auto persons_of = [](const char* name) {
        std::vector<PersonRecord> persons = data::load_person_info(fixture_path(name).string());
        for (PersonRecord& person : persons) {
            // The long numbers that lost their digits differ in the digits lost (see above).
            if (!field_of(person, field::remark).empty()) {
                person[field::id_number] = person[field::id_number].substr(0, 15);
            }
        }
        return persons;
    };
    const std::vector<PersonRecord> xls = persons_of("formulas.xls");
    EXPECT_EQ(xls, persons_of("formulas.xlsx"));
    ASSERT_EQ(xls.size(), 12u);
    EXPECT_EQ(field_of(xls[5], field::mobile), "13800138005");
    EXPECT_EQ(field_of(xls[5], field::address), "上海市徐汇区");
}

// Both readers mark number cells, whoever wrote them; digits in a text cell are text.
TEST(SheetFormulas, NumberCellsAreMarkedInBothFormats) {
    TempFolder folder;
    const nlohmann::json rows = nlohmann::json::parse(R"([
        ["身份证号", "手机号"],
        ["110105198209234027", 13800138000],
        [1.10105198209234E+17, "13800138001"],
        [{"date": "2024-01-05"}, 0.5]
    ])");
    write_openpyxl(folder, rows, folder / "persons.xlsx");
    write_xlwt(folder, rows, folder / "persons.xls");
    for (const char* name : {"persons.xlsx", "persons.xls"}) {
        SCOPED_TRACE(name);
        const SheetCells sheet = data::read_first_sheet_cells((folder / name).string());
        EXPECT_EQ(sheet.rows[2][0], "110105198209234000");
        const std::vector<std::vector<bool>> numbers = {
            {false, false}, {false, true}, {true, false}, {false, true}};
        for (std::size_t row = 0; row < numbers.size(); ++row) {
            for (std::size_t column = 0; column < 2; ++column) {
                EXPECT_EQ(sheet.holds_number(row, column), numbers[row][column])
                    << row << ", " << column;
            }
        }
    }
}

TEST(SheetFormulas, WorkbooksWithAnOpeningPasswordSaySo) {
    for (const char* name : {"encrypted.xlsx", "encrypted.xls"}) {
        const std::string path = fixture_path(name).string();
        try {
            data::read_first_sheet(path);
            ADD_FAILURE() << name << " was read";
        } catch (const WorkbookReadError& error) {
            EXPECT_EQ(
                std::string(error.what()).find("无法读取工作簿 " + path + "：工作簿设有打开密码。"),
                0u)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace tessel::test
