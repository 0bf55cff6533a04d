// Text that a workbook cannot hold as it is: invalid UTF-8, characters that XML forbids, text
// of the escape form _xHHHH_ and values longer than a cell holds.

#include <gtest/gtest.h>

#include "sheet_fixtures.hpp"
#include "tessel_analyzer/data/cell_text.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "test_result_support.hpp"

namespace tessel::data {
namespace {

using nlohmann::json;
using test::TempFolder;
namespace fs = std::filesystem;

std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// U+FFFD in UTF-8, the character put in place of bytes that cannot be decoded.
const std::string kReplacement = "\xEF\xBF\xBD";

// One text and what becomes of it on its way through a workbook. written is held against both the
// output of safe_cell_text and the cell openpyxl sees, read_back against our own reader, and
// changes against the flags that safe_cell_text reports.
struct TextCase {
    const char* name;
    std::string value;
    std::string written;    // what the file holds, after the writer's own escapes
    std::string read_back;  // what a reader that decodes escapes gives
    // {} expects no flag at all. The carriage return case has it too: its escape is decoded on
    // reading, and the character is not one of the forbidden ones.
    CellTextChanges changes;
};

std::vector<TextCase> text_cases() {
    // Exactly as many characters as a cell holds: one more sets cut, this many does not.
    const std::string longest = repeated("备", MAX_CELL_CHARACTERS);
    // Takes two UTF-16 units. With a limit of 32767 units, 16384 of them need 32768 and are one
    // too many, so a whole emoji goes and 16383 of them, 32766 units, remain.
    const std::string emoji = "\xF0\x9F\x98\x80";
    // An underscore that would begin an escape form is itself written as _x005F_. The form may
    // arise only through a neighbour's escape: in _xABCD followed by \x02, the control character
    // becomes _x0002_, whose first underscore would complete _xABCD_, so the earlier underscore
    // must be escaped as well. In the last case three places are left but the escape needs seven,
    // so it is dropped whole, and both flags are set.
    return {
        {"plain Chinese", "张三 住址", "张三 住址", "张三 住址", {}},
        {"tab and line breaks", "a\tb\nc", "a\tb\nc", "a\tb\nc", {}},
        {"carriage return", "a\r\nb", "a_x000D_\nb", "a\r\nb", {}},
        {"control character", "a\x01z", "a_x0001_z", "a\x01z", {.forbidden_characters = true}},
        {"zero byte",
         std::string("a\0z", 3),
         "a_x0000_z",
         std::string("a\0z", 3),
         {.forbidden_characters = true}},
        {"U+FFFE", "x\xEF\xBF\xBEy", "x_xFFFE_y", "x\xEF\xBF\xBEy", {.forbidden_characters = true}},
        {"U+FFFF", "\xEF\xBF\xBF", "_xFFFF_", "\xEF\xBF\xBF", {.forbidden_characters = true}},
        {"literal escape",
         "lit _x0041_ here",
         "lit _x005F_x0041_ here",
         "lit _x0041_ here",
         {.literal_escapes = true}},
        {"literal escape, lower case",
         "_xabcd_",
         "_x005F_xabcd_",
         "_xabcd_",
         {.literal_escapes = true}},
        {"escape form completed by an escaped character",
         "_xABCD\x02",
         "_x005F_xABCD_x0002_",
         "_xABCD\x02",
         {.forbidden_characters = true, .literal_escapes = true}},
        {"escape form completed by a carriage return",
         "_x000D\r",
         "_x005F_x000D_x000D_",
         "_x000D\r",
         {.literal_escapes = true}},
        {"escape form completed by a carriage return, mid-text",
         "a_xBEEF\r\nb",
         "a_x005F_xBEEF_x000D_\nb",
         "a_xBEEF\r\nb",
         {.literal_escapes = true}},
        {"no escape form",
         "_x12_ _xGHIJ_ x0041_",
         "_x12_ _xGHIJ_ x0041_",
         "_x12_ _xGHIJ_ x0041_",
         {}},
        {"broken UTF-8",
         "bad \xC3\x28 byte",
         "bad " + kReplacement + "( byte",
         "bad " + kReplacement + "( byte",
         {.invalid_utf8 = true}},
        {"UTF-8 surrogate",
         "\xED\xA0\x80",
         repeated(kReplacement, 3),
         repeated(kReplacement, 3),
         {.invalid_utf8 = true}},
        {"overlong form",
         "\xC0\xAF",
         repeated(kReplacement, 2),
         repeated(kReplacement, 2),
         {.invalid_utf8 = true}},
        {"cut at the limit", longest + "注", longest, longest, {.cut = true}},
        {"exactly the limit", longest, longest, longest, {}},
        {"cut counts UTF-16 units",
         repeated(emoji, 16384),
         repeated(emoji, 16383),
         repeated(emoji, 16383),
         {.cut = true}},
        {"never cut inside an escape",
         repeated("a", MAX_CELL_CHARACTERS - 3) + "\x01",
         repeated("a", MAX_CELL_CHARACTERS - 3),
         repeated("a", MAX_CELL_CHARACTERS - 3),
         {.forbidden_characters = true, .cut = true}},
    };
}

// The text as the workbook writer stores it: it writes a carriage return as the escape
// _x000D_ itself.
std::string as_stored_by_the_writer(const std::string& text) {
    // Brings the output of safe_cell_text into the form of TextCase::written: a\r\nb becomes
    // a_x000D_\nb.
    std::string stored;
    for (const char c : text) {
        stored += c == '\r' ? std::string("_x000D_") : std::string(1, c);
    }
    return stored;
}

// A flag added to CellTextChanges must be added here too, or the tests would pass over differences
// in it.
bool operator==(const CellTextChanges& a, const CellTextChanges& b) {
    return a.invalid_utf8 == b.invalid_utf8 && a.forbidden_characters == b.forbidden_characters &&
           a.literal_escapes == b.literal_escapes && a.cut == b.cut;
}

TEST(CellText, MakesEveryKindOfBadTextSafe) {
    for (const TextCase& c : text_cases()) {
        const SafeCellText safe = safe_cell_text(c.value);
        EXPECT_EQ(as_stored_by_the_writer(safe.text), c.written) << c.name;
        // Compared outside the macro because the operator is in the unnamed namespace, where
        // argument-dependent lookup from gtest's templates does not find it.
        EXPECT_TRUE(safe.changes == c.changes) << c.name;
    }
}

// Every case goes through the writer into one workbook: our reader gives back what it should,
// and openpyxl, which refuses a file with a raw forbidden character, opens it and sees the
// text as written.
TEST(CellText, WrittenWorkbookReadsBackAndOpensInOpenpyxl) {
    TempFolder folder;
    const fs::path target = folder / "result.xlsx";
    const std::vector<TextCase> cases = text_cases();
    std::vector<PersonRecord> records;
    for (const TextCase& c : cases) {
        // The case name fills the ID column, so a row can be recognised in the sheet; the text
        // under test goes into the remark.
        records.push_back({{field::id_number, c.name}, {field::remark, c.value}});
    }
    // The writer returns the values it had to shorten, each with its column header and sheet row.
    const std::vector<CutValue> cut = save_person_info(target.string(), records);

    std::vector<std::size_t> cut_rows;
    for (const CutValue& value : cut) {
        EXPECT_EQ(value.column, "备注");
        cut_rows.push_back(value.row);
    }
    std::vector<std::size_t> expected_cut_rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].changes.cut) {
            // Sheet rows count from one and the first is the header, so case 0 is in row 2.
            expected_cut_rows.push_back(i + 2);
        }
    }
    EXPECT_EQ(cut_rows, expected_cut_rows);

    const std::vector<SheetRow> rows = read_first_sheet(target.string());
    // One row more than there are cases, for the header. The assertion also guards the indexing
    // below.
    ASSERT_EQ(rows.size(), cases.size() + 1);
    const json book = test::openpyxl_dump(folder, {target})[0];
    ASSERT_EQ(book["rows"].size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Index 12 is 备注, the last of thirteen columns. Our reader decodes the escapes and so
        // gives read_back, while openpyxl shows them as they stand in the file and so gives
        // written.
        EXPECT_EQ(rows[i + 1].at(12), cases[i].read_back) << cases[i].name;
        EXPECT_EQ(book["rows"][i + 1][12].get<std::string>(), cases[i].written) << cases[i].name;
    }
}

// A person sheet with broken text, as the issue found it: the reader passes it on, the result
// workbook holds it safely.
TEST(CellText, BadTextOfAPersonSheetReachesTheResultSafely) {
    TempFolder folder;
    const fs::path sheet = folder / "persons.xlsx";
    // The cells hold indexes into the shared strings: 0 to 2 are the headers, 3 to 5 the person.
    // The name has a broken byte, and the address has one escape for U+FFFE and one for a literal
    // underscore.
    test::write_zip(sheet, test::xlsx_entries(
                               test::worksheet("<row r=\"1\"><c t=\"s\"><v>0</v></c><c "
                                               "t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c></row>"
                                               "<row r=\"2\"><c t=\"s\"><v>3</v></c><c "
                                               "t=\"s\"><v>4</v></c><c t=\"s\"><v>5</v></c></row>"),
                               test::shared_strings("<si><t>姓名</t></si><si><t>身份证号</t></si>"
                                                    "<si><t>住址</t></si><si><t>王\xC3\x28</t></si>"
                                                    "<si><t>110101199001011234</t></si>"
                                                    "<si><t>_xFFFE_ lit _x005F_x0041_</t></si>")));
    const std::vector<PersonRecord> persons = load_person_info(sheet.string());
    ASSERT_EQ(persons.size(), 1U);
    // Escapes are decoded once: _x005F_ gives an underscore, and the _x0041_ that then appears
    // stays text instead of turning into the letter A.
    EXPECT_EQ(field_of(persons[0], field::address), "\xEF\xBF\xBE lit _x0041_");

    const fs::path target = folder / "result.xlsx";
    save_person_info(target.string(), persons);
    const std::vector<SheetRow> rows = read_first_sheet(target.string());
    ASSERT_EQ(rows.size(), 2U);
    // The broken byte alone is replaced; the bracket after it is a valid character and stays.
    EXPECT_EQ(rows[1][0], "王" + kReplacement + "(");
    EXPECT_EQ(rows[1][3], "\xEF\xBF\xBE lit _x0041_");
    const json book = test::openpyxl_dump(folder, {target})[0];
    // The stored address equals the shared string it came from, so text with escapes does not grow
    // on its way from sheet to sheet.
    EXPECT_EQ(book["rows"][1][3], "_xFFFE_ lit _x005F_x0041_");
}

}  // namespace
}  // namespace tessel::data
