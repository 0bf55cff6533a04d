/*
 * Checks that a result workbook can be turned back into person records. The workbooks come from
 * save_person_info, from an openpyxl script or from raw bytes, each in a temporary folder, and
 * what is loaded is compared with expected records filled up by eleven_fields. Besides the plain
 * round trip, the tests fix how columns are found, which rows are dropped, what a damaged file
 * gives and that read_back_text foretells a cell's text.
 */
#include <gtest/gtest.h>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "test_result_support.hpp"

namespace tessel::data {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// A record with all eleven read-back fields: the given ones, the others empty.
PersonRecord eleven_fields(const PersonRecord& given) {
    // A loaded record has a key for each of these fields, even where the cell was empty, so an
    // expected record must have them too before the two maps can be equal. Keys outside the list,
    // such as success, are left out.
    PersonRecord record;
    for (const char* f :
         {field::full_name, field::id_number, field::mobile, field::address, field::insurance_type,
          field::payment_date, field::insurance_place, field::payment_unit, field::insurance_status,
          field::insurance_identify, field::remark}) {
        record[f] = field_of(given, f);
    }
    return record;
}

TEST(ResultReadBack, GivesBackTheFieldsOfEveryNonBlankRecordInOrder) {
    TempFolder folder;
    // Holds texts that a reader might tidy up: spaces at the ends, an ideographic space, a line
    // break, a leading equals sign and the zeros of 0012. All must come back unchanged, while
    // success and message have no column and are lost.
    const PersonRecord full = {{field::full_name, " 张三 "},
                               {field::id_number, "110101199001011234"},
                               {field::mobile, "13800138000"},
                               {field::address, "北京市\n东城区"},
                               {field::insurance_type, "\u3000城乡居民基本医疗保险 "},
                               {field::payment_date, "2025-09-01 00:00:01"},
                               {field::insurance_place, "东城区"},
                               {field::payment_unit, "=某单位"},
                               {field::insurance_status, "参保缴费"},
                               {field::insurance_identify, "普通居民"},
                               {field::remark, "0012"},
                               {"success", "true"},
                               {"message", "查询成功"}};
    const PersonRecord failed_lookup = {{field::id_number, "11010119900101123X"},
                                        {field::remark, "未查询到参保信息"},
                                        {field::payment_unit, ""}};
    // "NA" and "NULL" read as missing, as in the person sheet.
    const PersonRecord missing_texts = {
        {field::full_name, "李四"}, {field::mobile, "NA"}, {field::address, "NULL"}};
    // Blank means white space at most in the fields that have columns, ideographic space included;
    // the text in success does not count. The record has no entry in expected, and the later ones
    // move up.
    const PersonRecord all_blank = {{field::full_name, "  "},
                                    {field::id_number, "\u3000"},
                                    {field::remark, ""},
                                    {"success", "false"}};
    // A single filled field is enough to keep a record.
    const PersonRecord only_remark = {{field::remark, "页面异常"}};
    const fs::path target = folder / "partial.xlsx";
    save_person_info(target.string(), {full, all_blank, failed_lookup, missing_texts, only_remark});

    const std::vector<PersonRecord> expected = {eleven_fields(full), eleven_fields(failed_lookup),
                                                eleven_fields({{field::full_name, "李四"}}),
                                                eleven_fields(only_remark)};
    EXPECT_EQ(load_result_records(target.string()), expected);
}

// A workbook edited by hand: columns moved, one dropped, the derived ones gone, a column
// of its own added, a header with spaces around it, numbers typed in as numbers.
TEST(ResultReadBack, FindsColumnsByName) {
    TempFolder folder;
    const fs::path target = folder / "edited.xlsx";
    // The script prints an empty list because run_python parses the output as JSON and would throw
    // on none.
    test::run_python(folder, R"(
import json, sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "结果"
sheet.append(["备注", "自加列", " 身份证号 ", "姓名", "最近缴费时间", "参保地", "手机号",
              "住址", "最近缴费保险险种", "参保状态", "参保身份"])
sheet.append(["无", "x", "110101199001011234", "王五", "2025-10-01", "朝阳区", 13800138000,
              None, "职工基本医疗保险", "正常", "在职"])
sheet.append([None, "only here", None, None, None, None, None, None, None, None, None])
sheet.append(["第三行", None, None, "赵六"])
book.save(sys.argv[1])
print("[]")
)",
                     {target});
    // Two records from three data rows: the middle one has text just in 自加列, which belongs to no
    // field, so it counts as blank. The dropped column 参保单位 gives an empty field, the short last
    // row gives empty fields for its absent cells, and the mobile number typed as a number comes
    // back as plain digits.
    const std::vector<PersonRecord> expected = {
        eleven_fields({{field::remark, "无"},
                       {field::id_number, "110101199001011234"},
                       {field::full_name, "王五"},
                       {field::payment_date, "2025-10-01"},
                       {field::insurance_place, "朝阳区"},
                       {field::mobile, "13800138000"},
                       {field::insurance_type, "职工基本医疗保险"},
                       {field::insurance_status, "正常"},
                       {field::insurance_identify, "在职"}}),
        eleven_fields({{field::remark, "第三行"}, {field::full_name, "赵六"}})};
    EXPECT_EQ(load_result_records(target.string()), expected);
}

// Whatever goes wrong, the caller gets an empty list and no exception. A workbook saved from no
// records gives the same answer, so the two cannot be told apart by the result.
TEST(ResultReadBack, AnythingUnreadableGivesAnEmptyList) {
    TempFolder folder;
    save_person_info((folder / "empty.xlsx").string(), {});
    test::write_file(folder / "text.xlsx", "姓名,身份证号\n张三,1\n");
    test::write_file(folder / "truncated.xlsx", "PK\x03\x04 not really a zip");
    fs::create_directory(folder / "folder.xlsx");
    save_person_info((folder / "full.xlsx").string(), {{{field::full_name, "张三"}}});
    const std::string full = test::read_file(folder / "full.xlsx");
    // A ZIP archive keeps its directory at the end, so the first half begins like a workbook but
    // cannot be opened as one.
    test::write_file(folder / "half.xlsx", full.substr(0, full.size() / 2));
    for (const char* name : {"missing.xlsx", "empty.xlsx", "text.xlsx", "truncated.xlsx",
                             "folder.xlsx", "half.xlsx"}) {
        EXPECT_TRUE(load_result_records((folder / name).string()).empty()) << name;
    }
    // Shows that the uncut file does load, so the cut alone explains the empty list for half.xlsx.
    EXPECT_EQ(load_result_records((folder / "full.xlsx").string()).size(), 1U);
}

// read_back_text tells what a written cell reads back as, which is how a row read back is
// matched with its person: for every kind of text the writer changes, it agrees with the
// workbook itself.
TEST(ResultReadBack, ReadBackTextIsWhatTheWorkbookGivesBack) {
    TempFolder folder;
    // The zero byte is added as a char because a literal would end there when turned into a
    // string. The last two values are longer than a cell holds; in the final one, characters of
    // several bytes stand before the cut, so counting bytes would cut at the wrong place.
    const std::vector<std::string> values = {
        "13800138000",
        "北京市 东城区\n二号楼",
        "bad \xff\xfe bytes",
        std::string("nul ") + '\0' + " and \x01 bell",
        "_x0041_ looks escaped",
        "NA",
        "NULL",
        " spaced ",
        std::string(40000, 'x'),
        std::string(20000, 'a') + "中文" + std::string(20000, 'b'),
    };
    std::vector<PersonRecord> rows;
    for (const std::string& value : values) {
        // The name keeps a row from being blank where the address reads back empty, as with NA, so
        // row numbers in read and values stay in step.
        rows.push_back({{field::full_name, "某人"}, {field::address, value}});
    }
    const fs::path target = folder / "texts.xlsx";
    save_person_info(target.string(), rows);
    const auto read = read_result_records(target.string());
    ASSERT_EQ(read.size(), values.size());
    for (std::size_t row = 0; row < values.size(); ++row) {
        EXPECT_EQ(field_of(read[row], field::address), read_back_text(values[row])) << row;
    }
}

TEST(ResultReadBack, MapsRowCellsToTheElevenFields) {
    // The input is keyed by column header. The two derived columns and the unknown 其他 have no
    // field and are dropped, and the spaces around 某公司 stay.
    const PersonRecord mapped = _map_export_to_internal({{"姓名", "张三"},
                                                         {"参保单位", " 某公司 "},
                                                         {"人员类型", "居民"},
                                                         {"是否缴纳2026年城乡居民医疗保险", "是"},
                                                         {"其他", "x"}});
    EXPECT_EQ(mapped,
              eleven_fields({{field::full_name, "张三"}, {field::payment_unit, " 某公司 "}}));
}

}  // namespace
}  // namespace tessel::data
