// Damaged and hostile files give a WorkbookReadError that names the file, never a crash or
// a stray memory access (this test runs under AddressSanitizer).

#include <gtest/gtest.h>

#include <random>

#include "sheet_fixtures.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/errors.hpp"

// FreeXL 1.0.6 leaks some of its buffers when it gives up on a damaged .xls; that is its
// own memory, not ours, so the leak check leaves it out.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by its C name. Each line pairs the kind leak with a pattern
    // matched against the frames of a leak's stack. Only leak reports with libfreexl in the stack
    // are dropped; a bad memory access inside that library still ends the test.
    return "leak:libfreexl\n";
}

namespace tessel::test {
namespace {

using data::read_first_sheet;

// Reads path and gives the WorkbookReadError's text, or "" when the file read fine.
std::string read_error(const fs::path& path) {
    // Only WorkbookReadError is turned into text. An exception of another type leaves this
    // function and fails the whole test, so the cases after it do not run.
    try {
        read_first_sheet(path.string());
        return "";
    } catch (const WorkbookReadError& error) {
        return error.what();
    }
}

// A file that reads without an error fails both checks too, because its message is empty. Both are
// EXPECT checks, so a table of cases goes on after a failure and label tells which case it was.
void expect_read_error(const fs::path& path, const std::string& reason, const std::string& label) {
    const std::string message = read_error(path);
    // The path must stand at the very start, between the fixed words and the full-width colon,
    // while the reason may stand anywhere in the message.
    EXPECT_TRUE(message.starts_with("无法读取工作簿 " + path.string() + "："))
        << label << ": " << message;
    EXPECT_NE(message.find(reason), std::string::npos) << label << ": " << message;
}

std::string sheet_with(const std::string& rows) {
    return worksheet(rows);
}

// Both arguments go into the XML unescaped, so they must be valid markup as given. The row number
// is fixed at 1, and a cell without r in its attributes has no reference of its own.
std::string one_cell(const std::string& attributes, const std::string& value) {
    return "<row r=\"1\"><c " + attributes + "><v>" + value + "</v></c></row>";
}

// Each level repeats the one below ten times, so lol3 stands for 100 times "lol", just 300
// characters. The size is harmless; the case that uses this text expects an error that speaks of
// the DTD.
const std::string kBillionLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
    "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&lol3;</t></is></c></row>"
    "</sheetData></worksheet>";

TEST(CorruptWorkbook, EachDamageGivesAClearError) {
    // The sound package from which most cases start, so that one replaced part is the only fault.
    // Its string table has one item, at index 0, which makes index 1 the first one past the end.
    const ZipEntries valid = xlsx_entries(sheet_with(one_cell("r=\"A1\"", "1")),
                                          shared_strings("<si><t>a</t></si>"), styles("", {0}));
    // Works on a fresh copy, so no case inherits another's damage. The part name must match
    // exactly: with an unknown name the sound package comes back unchanged, and the case fails
    // because no error is raised.
    const auto replaced = [&](const std::string& part, const std::string& content) {
        ZipEntries entries = valid;
        for (auto& [name, text] : entries) {
            if (name == part) {
                text = content;
            }
        }
        return entries;
    };
    // The limits are tested one step beyond the last allowed value. XFD is column 24*676 + 6*26 +
    // 4 = 16384, so XFE is 16385, and row 1048577 follows the last row, 1048576.
    const struct {
        const char* label;
        ZipEntries entries;
        const char* reason;
    } cases[] = {
        {"zip of something else", {{"readme.txt", "hello"}}, "没有 workbook.xml"},
        {"workbook without sheets",
         replaced("xl/workbook.xml",
                  std::string("<workbook xmlns=\"") + kMainNamespace + "\"><sheets/></workbook>"),
         "没有工作表"},
        {"worksheet part missing",
         replaced("xl/_rels/workbook.xml.rels",
                  relationships(relationship("rId1", "worksheet", "worksheets/gone.xml"))),
         "缺少工作表部件 xl/worksheets/gone.xml"},
        {"broken sheet XML", replaced("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"),
         "xl/worksheets/sheet1.xml 的 XML 内容有误"},
        {"mismatched tags", replaced("xl/worksheets/sheet1.xml", "<worksheet></sheetData>"),
         "XML 内容有误"},
        {"broken shared strings", replaced("xl/sharedStrings.xml", "<sst><si><t>a</si>"),
         "xl/sharedStrings.xml"},
        {"broken styles", replaced("xl/styles.xml", "<styleSheet"), "xl/styles.xml"},
        {"broken workbook", replaced("xl/workbook.xml", "\x01\x02"), "xl/workbook.xml"},
        {"broken relationships", replaced("_rels/.rels", "<Relationships>&bad;</Relationships>"),
         "_rels/.rels"},
        {"shared string index past the table",
         replaced("xl/worksheets/sheet1.xml", sheet_with(one_cell("r=\"B1\" t=\"s\"", "1"))),
         "单元格 B1 引用的共享字符串 1 不存在"},
        {"huge shared string index",
         replaced("xl/worksheets/sheet1.xml",
                  sheet_with(one_cell("r=\"A1\" t=\"s\"", "99999999999999999999999"))),
         "共享字符串"},
        {"negative shared string index",
         replaced("xl/worksheets/sheet1.xml", sheet_with(one_cell("t=\"s\"", "-1"))), "共享字符串"},
        {"column past XFD",
         replaced("xl/worksheets/sheet1.xml", sheet_with(one_cell("r=\"XFE1\"", "1"))),
         "超出最大列"},
        {"endless column letters",
         replaced("xl/worksheets/sheet1.xml",
                  sheet_with(one_cell("r=\"ZZZZZZZZZZZZZZZZZZZZZZZZZZ1\"", "1"))),
         "超出最大列"},
        {"reference without letters",
         replaced("xl/worksheets/sheet1.xml", sheet_with(one_cell("r=\"11\"", "1"))), "无效"},
        {"row past the last row",
         replaced("xl/worksheets/sheet1.xml",
                  sheet_with("<row r=\"1048577\"><c><v>1</v></c></row>")),
         "超出最大行"},
        {"row zero", replaced("xl/worksheets/sheet1.xml", sheet_with("<row r=\"0\"/>")), "无效"},
        {"row number no number", replaced("xl/worksheets/sheet1.xml", sheet_with("<row r=\"x\"/>")),
         "无效"},
        {"entity expansion", replaced("xl/worksheets/sheet1.xml", kBillionLaughs), "DTD"},
    };
    TempFolder folder;
    const fs::path book = folder / "损坏.xlsx";
    for (const auto& c : cases) {
        // All cases share one path. write_zip truncates the archive, so parts of the previous case
        // do not remain in it.
        write_zip(book, c.entries, true);
        expect_read_error(book, c.reason, c.label);
    }
}

TEST(CorruptWorkbook, NoWorkbookBytesAtAll) {
    TempFolder folder;
    // bytes is a std::string because one case holds zero bytes, at which a plain C string would
    // end.
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty file", "", "文件是空的"},
        {"text", "姓名,身份证号\n张三,1\n", "不是 Excel 工作簿"},
        {"zip signature then nothing", std::string("PK\x03\x04", 4), "xlsx"},
        {"zip signature then noise", std::string("PK\x03\x04", 4) + std::string(5000, '\x7f'),
         "xlsx"},
        {"compound file signature then noise",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(3000, '\0'), "xls"},
    };
    const fs::path book = folder / "名单.xlsx";
    for (const auto& c : cases) {
        write_file(book, c.bytes);
        expect_read_error(book, c.reason, c.label);
    }
    expect_read_error(folder.path(), "文件夹", "a folder");
}

// Reads path, which may or may not be readable; anything but a WorkbookReadError fails.
void expect_read_or_clean_error(const fs::path& path, const std::string& label) {
    // A successful read passes as well, and its result is not looked at. The WorkbookReadError
    // handler stands first because handlers are tried in order, and one for std::exception would
    // take any error derived from it.
    try {
        read_first_sheet(path.string());
    } catch (const WorkbookReadError& error) {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << label;
    } catch (const std::exception& error) {
        ADD_FAILURE() << label << ": unexpected " << error.what();
    }
}

std::vector<std::string> truncated_copies(const std::string& bytes) {
    std::vector<std::string> copies;
    // The step gives at most 60 copies and, through the added 1, is never zero for short files.
    // With 6000 bytes it is 101, giving lengths 0, 101, up to 5959. The first copy is empty, and
    // the full length is never reached.
    for (std::size_t length = 0; length < bytes.size(); length += 1 + bytes.size() / 60) {
        copies.push_back(bytes.substr(0, length));
    }
    return copies;
}

std::vector<std::string> bit_flipped_copies(const std::string& bytes, unsigned seed) {
    std::vector<std::string> copies;
    std::mt19937 random(seed);
    // bytes must not be empty, or size() - 1 would wrap round to a huge upper bound.
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    // The distribution is not defined for char types, so it draws an int that is cast to char
    // later.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int copy = 0; copy < 200; ++copy) {
        std::string damaged = bytes;
        // The copies get 1, 2, 3, 4, 1 and so on replaced bytes, 50 copies of each count. A draw
        // may hit the same position twice or repeat the old value, so a copy can equal the
        // original.
        for (int flip = 0; flip < 1 + copy % 4; ++flip) {
            damaged[position(random)] = static_cast<char>(byte(random));
        }
        copies.push_back(std::move(damaged));
    }
    return copies;
}

TEST(CorruptWorkbook, TruncatedAndBitFlippedFilesNeverCrash) {
    TempFolder folder;
    const nlohmann::json rows = nlohmann::json::parse(R"([
        ["姓名", "身份证号", "手机号", "地址"],
        ["张三", "11010519491231002X", 13800138000, "北京市"],
        ["李四", "110101199001011234", 0.5, {"date": "2024-01-05"}]
    ])");
    const fs::path openpyxl_book = folder / "peer.xlsx";
    write_openpyxl(folder, rows, openpyxl_book);
    const fs::path xls_book = folder / "peer.xls";
    write_xlwt(folder, rows, xls_book);
    const fs::path stored_book = folder / "stored.xlsx";
    // Cell B1 has style 1, the second of the formats 0 and 14. Format 14 is a built-in date, so
    // 45296 means 2024-01-05. The shared string adds a rich text run and a phonetic run.
    write_zip(stored_book, xlsx_entries(sheet_with("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                   "<c r=\"B1\" s=\"1\"><v>45296</v></c></row>"),
                                        shared_strings("<si><r><t>王</t></r><rPh><t>x</t></rPh>"
                                                       "</si>"),
                                        styles("", {0, 14})));
    // Enough distinct texts that the .xls shared-string table continues over several records.
    nlohmann::json many_rows = nlohmann::json::array();
    // Row 3, for instance, holds 姓名3, 13800000003 and 1.5. No name repeats, so each needs its own
    // entry in the string table.
    for (int i = 0; i < 600; ++i) {
        many_rows.push_back({"姓名" + std::to_string(i), 13800000000LL + i, i * 0.5});
    }
    const fs::path large_xls_book = folder / "large.xls";
    write_xlwt(folder, many_rows, large_xls_book);
    unsigned seed = 1;
    // Formula results of an .xls, read from its FORMULA, STRING and CONTINUE records.
    const fs::path formula_book = fs::path(TESSEL_SOURCE_DIR) / "tests/data/fixtures/formulas.xls";
    // Every original gives up to 60 cut and 200 altered copies. The seeds run from 1 to 5 in list
    // order, so a new entry in the middle changes the damage done to those after it.
    for (const fs::path& original :
         {openpyxl_book, xls_book, large_xls_book, stored_book, formula_book}) {
        const std::string bytes = read_file(original);
        std::vector<std::string> copies = truncated_copies(bytes);
        std::ranges::move(bit_flipped_copies(bytes, seed++), std::back_inserter(copies));
        // Keeps the original's extension, and the separate name leaves the original untouched.
        const fs::path damaged = folder / ("damaged" + original.extension().string());
        for (const std::string& copy : copies) {
            write_file(damaged, copy);
            // The label names the original only, not which of its copies failed.
            expect_read_or_clean_error(damaged, original.filename().string());
        }
    }
}

}  // namespace
}  // namespace tessel::test
