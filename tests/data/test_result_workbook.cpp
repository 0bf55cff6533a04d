/*
 * Checks the workbook that save_person_info leaves on disk and how it behaves when it cannot
 * write. Contents are read with openpyxl through openpyxl_dump, and in the first two tests with
 * read_first_sheet as well, so writer and reader cannot share a mistake unseen. The tests on
 * replacing, cleaning up and failing compare folder listings, where a stray temporary file or a
 * lost workbook would show. Each test has a temporary folder of its own.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/errors.hpp"
#include "test_result_support.hpp"

namespace tessel::data {
namespace {

using nlohmann::json;
using test::TempFolder;
namespace fs = std::filesystem;

// The columns in sheet order. expected_row adds its cells in the same order and the format check
// uses index 1 for 身份证号, so a change of order must be made in those places too.
const std::vector<std::string> kHeader = {
    "姓名",     "身份证号",         "手机号",
    "住址",     "最近缴费保险险种", "最近缴费时间",
    "参保地",   "参保单位",         "参保状态",
    "参保身份", "人员类型",         "是否缴纳2026年城乡居民医疗保险",
    "备注"};

// The expected sheet row of a record: its eleven fields and the two derived values; the
// empty text as an empty cell (null).
json expected_row(const PersonRecord& r, const char* person_type, const char* paid) {
    // The ten fields that come before the derived columns. The remark is added apart, since it
    // follows them in the sheet.
    const char* fields[] = {field::full_name,        field::id_number,
                            field::mobile,           field::address,
                            field::insurance_type,   field::payment_date,
                            field::insurance_place,  field::payment_unit,
                            field::insurance_status, field::insurance_identify};
    json row = json::array();
    // openpyxl reports an empty cell as None, which arrives here as JSON null.
    const auto cell = [](const std::string& text) { return text.empty() ? json() : json(text); };
    for (const char* f : fields) {
        row.push_back(cell(field_of(r, f)));
    }
    // Given by the test as plain values, so that the writer's rule for them is not repeated here.
    row.push_back(person_type);
    row.push_back(paid);
    row.push_back(cell(field_of(r, field::remark)));
    return row;
}

TEST(ResultWorkbookWrite, OpenpyxlReadsEveryValueAsTheTextWritten) {
    TempFolder folder;
    // The insurance type has spaces around it, yet 居民 and 是 are expected from it and the payment
    // time. The absent payment unit and the empty remark both end as empty cells, and success,
    // code, message and extra have no column.
    const PersonRecord resident = {{field::full_name, "张三"},
                                   {field::id_number, "110101199001011234"},
                                   {field::mobile, "13800138000"},
                                   {field::address, "北京市 东城区\n一号"},
                                   {field::insurance_type, " 城乡居民基本医疗保险 "},
                                   {field::payment_date, "2025-09-01 00:00:01"},
                                   {field::insurance_place, "东城区"},
                                   {field::insurance_status, "参保缴费"},
                                   {field::insurance_identify, "普通居民"},
                                   {field::remark, ""},
                                   {"success", "true"},
                                   {"code", "-1"},
                                   {"message", "查询成功"},
                                   {"extra", "not a column"}};
    // Texts a spreadsheet program would like to turn into numbers, dates, formulas or links.
    const PersonRecord tricky = {{field::full_name, "=1+1"},
                                 {field::id_number, "0012"},
                                 {field::mobile, "1.3800138E10"},
                                 {field::address, "http://example.com/a?b=1&c=<2>"},
                                 {field::insurance_type, "职工基本医疗保险"},
                                 {field::payment_date, "2025-10-01"},
                                 {field::insurance_place, "=HYPERLINK(\"http://x\",\"x\")"},
                                 {field::payment_unit, "www.example.com"},
                                 {field::insurance_status, "TRUE"},
                                 {field::insurance_identify, "mailto:a@b.cn"},
                                 {field::remark, "'quoted' \"double\" &amp; 100%"}};
    // With neither insurance type nor payment time, both derived columns show a dash, not an empty
    // cell.
    const PersonRecord sparse = {{field::full_name, "李四"},
                                 {field::id_number, "11010119900101123X"}};
    const fs::path target = folder / "result.xlsx";
    save_person_info(target.string(), {resident, tricky, sparse});

    const json book = test::openpyxl_dump(folder, {target})[0];
    EXPECT_EQ(book["sheets"], json({"Sheet1"}));
    EXPECT_EQ(book["rows"],
              json({kHeader, expected_row(resident, "居民", "是"),
                    expected_row(tricky, "职工", "-"), expected_row(sparse, "-", "-")}));
    for (std::size_t r = 0; r < book["rows"].size(); ++r) {
        for (std::size_t c = 0; c < kHeader.size(); ++c) {
            // An empty cell holds no text, so its type says nothing and is passed over.
            if (!book["rows"][r][c].is_null()) {
                EXPECT_EQ(book["types"][r][c], "s") << r << "," << c;
            }
        }
        // @ is the text format. Without it, a spreadsheet program would turn an ID number typed
        // into the cell again into a number and lose digits, as it keeps just 15 of the 18.
        EXPECT_EQ(book["formats"][r][1], "@") << "row " << r;
    }
    // Some of the tricky texts look like web or mail addresses, and none may have become a link.
    EXPECT_FALSE(book["links"].get<bool>());
    EXPECT_NEAR(book["width_b"].get<double>(), 22.71, 0.01);

    // Our own reader sees the same cells (empty ones as empty texts).
    json ours = json::array();
    for (SheetRow row : read_first_sheet(target.string())) {
        // Fills up a row that ends early, so that it has as many cells as openpyxl's grid.
        row.resize(kHeader.size());
        json cells = json::array();
        for (const std::string& text : row) {
            cells.push_back(text.empty() ? json() : json(text));
        }
        ours.push_back(cells);
    }
    EXPECT_EQ(ours, book["rows"]);
}

TEST(ResultWorkbookWrite, EmptyListGivesOneEmptySheet) {
    TempFolder folder;
    const fs::path target = folder / "empty.xlsx";
    save_person_info(target.string(), {});
    const json book = test::openpyxl_dump(folder, {target})[0];
    EXPECT_EQ(book["sheets"], json({"Sheet1"}));
    // With no records not even the header is written; the sheet itself remains, as a workbook
    // needs at least one.
    EXPECT_EQ(book["rows"], json::array());
    EXPECT_TRUE(read_first_sheet(target.string()).empty());
}

TEST(ResultWorkbookWrite, CreatesParentFoldersAndReplacesTheOldFile) {
    TempFolder folder;
    // Neither parent folder exists before the first write, and the names contain a space and
    // Chinese characters.
    const fs::path target = folder / "新建 文件夹" / "子目录" / "结果.xlsx";
    save_person_info(target.string(), {{{field::full_name, "第一次"}}});
    save_person_info(target.string(),
                     {{{field::full_name, "第二次"}}, {{field::full_name, "又一人"}}});

    const json rows = test::openpyxl_dump(folder, {target})[0]["rows"];
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[1][0], "第二次");
    EXPECT_EQ(rows[2][0], "又一人");
    // Listing the folder after two writes shows that no temporary file was left beside the result.
    EXPECT_EQ(test::folder_listing(target.parent_path()), std::vector<std::string>{"结果.xlsx"});
}

// Temporary files of earlier, interrupted writes of the same workbook go at the next write;
// files of other names, however alike, stay.
TEST(ResultWorkbookWrite, RemovesOnlyItsOwnStaleTemporaryFiles) {
    TempFolder folder;
    // The names that are cleared: a dot, the target's file name, a dot, digits and .tmp.
    const std::vector<std::string> stale = {".result.xlsx.123.tmp", ".result.xlsx.0.tmp"};
    // Each name departs from that pattern in one way: no number, a letter among the digits,
    // another workbook, no leading dot, an extra ending, or an extra part before the number.
    const std::vector<std::string> others = {".result.xlsx.tmp",       ".result.xlsx.12a.tmp",
                                             ".other.xlsx.5.tmp",      "result.xlsx.5.tmp",
                                             ".result.xlsx.5.tmp.bak", ".result.xlsx.x.5.tmp"};
    for (const auto& name : stale) {
        test::write_file(folder / name, "half a workbook");
    }
    for (const auto& name : others) {
        test::write_file(folder / name, "someone else's");
    }
    save_person_info((folder / "result.xlsx").string(), {{{field::full_name, "张三"}}});
    std::vector<std::string> expected = others;
    expected.push_back("result.xlsx");
    // folder_listing gives sorted names, so the expected ones must be sorted as well.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::folder_listing(folder.path()), expected);
}

// A write that cannot happen throws WorkbookWriteError naming the file, keeps what was at the
// target and leaves nothing else behind.
void expect_failed_write_keeps_everything(const fs::path& target, const fs::path& watched) {
    // The caller names the folder to watch, because the target's own parent may not exist. A
    // listing compares names alone, so callers check file contents themselves.
    const auto before = test::folder_listing(watched);
    try {
        save_person_info(target.string(), {{{field::full_name, "新数据"}}});
        // Reached when nothing was thrown. It records the failure and goes on, so the listing is
        // still compared. An exception of another type is not caught here and fails the test.
        ADD_FAILURE() << "write to " << target << " succeeded";
    } catch (const WorkbookWriteError& error) {
        EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(test::folder_listing(watched), before);
}

TEST(ResultWorkbookWrite, TargetThatIsAFolderStaysAsItWas) {
    TempFolder folder;
    const fs::path target = folder / "result.xlsx";
    fs::create_directory(target);
    // A folder with something in it shows whether the write emptied or replaced it.
    test::write_file(target / "inside.txt", "keep me");
    expect_failed_write_keeps_everything(target, folder.path());
    EXPECT_EQ(test::read_file(target / "inside.txt"), "keep me");
}

// Both the write and the early check name the folder that cannot be made, in Chinese only.
TEST(ResultWorkbookWrite, FolderThatCannotBeCreatedFails) {
    TempFolder folder;
    test::write_file(folder / "not-a-folder", "plain file");
    // A plain file stands where a folder is needed, so creating the path fails even for root.
    const fs::path target = folder / "not-a-folder" / "结果 文件夹" / "result.xlsx";
    expect_failed_write_keeps_everything(target, folder.path());
    EXPECT_EQ(test::read_file(folder / "not-a-folder"), "plain file");
    try {
        check_result_path(target.string());
        ADD_FAILURE() << "check of " << target << " passed";
    } catch (const WorkbookWriteError& error) {
        // The whole message is compared, so no system error text can slip in. It names the direct
        // parent of the target, although the obstacle is one level further up.
        EXPECT_EQ(std::string(error.what()), "无法写入结果文件: " + target.string() +
                                                 "（无法创建文件夹 " +
                                                 target.parent_path().string() + "）");
    }
}

// The folder is made read-only; the write runs in a child process, which drops root rights
// first when it has them (root may write anywhere).
TEST(ResultWorkbookWrite, ReadOnlyFolderKeepsTheOldWorkbook) {
    TempFolder folder;
    const fs::path target = folder / "result.xlsx";
    save_person_info(target.string(), {{{field::full_name, "旧数据"}}});
    const std::string old_content = test::read_file(target);
    const auto before = test::folder_listing(folder.path());
    // Without the write right, no file can be created in the folder or renamed into it. Read and
    // execute rights stay, so that the workbook can still be opened and the folder listed;
    // TempFolder gives the owner all rights back before it removes the folder.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on every path. Returning would run the destructor of
    // folder and delete it under the parent, and the child would then carry on with the remaining
    // tests.
    if (child == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        try {
            save_person_info(target.string(), {{{field::full_name, "新数据"}}});
            _exit(1);
        } catch (const WorkbookWriteError& error) {
            // 0 stands for the one good outcome, a WorkbookWriteError that names the target.
            _exit(std::string(error.what()).find(target.string()) == std::string::npos ? 2 : 0);
        } catch (...) {
            _exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is settled before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrote, 2: message lacks the path, 3: setuid";
    // Compared byte for byte, so even a rewrite with equal records would be noticed if its bytes
    // differed.
    EXPECT_EQ(test::read_file(target), old_content);
    EXPECT_EQ(test::folder_listing(folder.path()), before);
}

}  // namespace
}  // namespace tessel::data
