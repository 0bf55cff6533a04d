// tessel-query --check and --version end to end, its command line and the ID check digit.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "fixtures/sheet_cases.hpp"
#include "sheet_fixtures.hpp"
#include "tessel_analyzer/cli/command_line.hpp"
#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/data/id_number.hpp"

namespace tessel::test {
namespace {

// What one finished run leaves for a test to check. exit_code is -1 when the process that popen
// started did not end by exiting, so it never matches an expected status, which lies between 0 and
// 255.
struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// The arguments are spliced into the shell command as they stand, so one string can carry several
// options. A caller must therefore quote any path with spaces itself.
ProgramRun run_query(const TempFolder& folder, const std::string& arguments) {
    const fs::path err_file = folder / "stderr.txt";
    // popen hands back one stream, so standard error is diverted to a file, which keeps both apart
    // for checks such as an empty out. With /dev/null as input, a read ends at once instead of
    // waiting on the terminal.
    const std::string command = std::string("'") + TESSEL_QUERY_PROGRAM + "' " + arguments +
                                " 2> '" + err_file.string() + "' < /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot start " + command);
    }
    ProgramRun run;
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0. Closing the pipe before that would cut the program off in the
    // middle of its output.
    while (const std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) {
        run.out.append(buffer.data(), got);
    }
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // pclose has waited for the command, so the file is complete. The next run in the same folder
    // overwrites it, hence the copy into the result.
    run.err = read_file(err_file);
    return run;
}

// A final newline adds no empty line: "a\nb\n" gives two entries, so the number of entries equals
// the number of printed records.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(CheckCommand, PrintsPersonsAsJsonAndHowTheSheetWasUnderstood) {
    TempFolder folder;
    // The space and the Chinese characters in the name also test that such a path survives the
    // command line.
    const fs::path book = folder / "人员 名单.xlsx";
    write_openpyxl(folder, nlohmann::json::parse(R"([
        ["序号", "户主信息", null, null, null],
        [null, "姓名", "身份证号", "手机号", "家庭住址"],
        [1, "张三", "11010519491231002X", 13800138000, "北京市"],
        [2, "李四", "110101199001011235", null, null],
        [3, "王\"五\\", null, "1", "上海"]
    ])"),
                   book);
    const ProgramRun run = run_query(folder, "--check --input '" + book.string() + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // The first line is compared as text, which fixes the key order and the compact form. The
    // others are parsed first, so only their content counts; the third must have its quote and
    // backslash escaped to parse at all.
    EXPECT_EQ(
        lines[0],
        R"({"full_name":"张三","id_number":"11010519491231002X","mobile":"13800138000","address":"北京市"})");
    EXPECT_EQ(nlohmann::json::parse(lines[1]), (nlohmann::json{{"full_name", "李四"},
                                                               {"id_number", "110101199001011235"},
                                                               {"mobile", ""},
                                                               {"address", ""}}));
    EXPECT_EQ(nlohmann::json::parse(lines[2])["full_name"], "王\"五\\");

    // Of the three persons, two have an ID number. 李四's ends in 5 where 7 would be right, which
    // makes the one wrong check digit; the person without a number is counted as missing, not as
    // wrong.
    for (const char* expected :
         {"共 3 人", "full_name: 第 2 列“姓名” 3 人", "id_number: 第 3 列“身份证号” 2 人，空 1 人",
          "address: 第 5 列“家庭住址” 2 人，空 1 人", "缺少身份证号: 1 人",
          "身份证号校验位不正确（或不是 18 位）: 1 人"}) {
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n" << run.err;
    }
}

// Each sheet staff make: the persons and their rows as --check names them, the refusal of a
// sheet whose ID numbers were not found (exit 2) and of a workbook with an opening password.
TEST(CheckCommand, NamesTheRowsOfEachKindOfSheet) {
    TempFolder folder;
    int index = 0;
    for (const SheetCase& c : sheet_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path book = sheet_of(c, folder, "case" + std::to_string(index++));
        const ProgramRun run = run_query(folder, "--check --input '" + book.string() + "'");
        for (const std::string& part : c.refusal) {
            EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
        }
        if (!c.refusal.empty()) {
            EXPECT_EQ(run.exit_code, 2) << run.err;
            continue;
        }
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(lines_of(run.out).size(), c.persons) << run.out;
        EXPECT_NE(run.err.find("缺少身份证号: " + std::to_string(c.without_id) + " 人"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("身份证号被存为数字、末几位已丢失（不查询，请将该列设为文本格式，"
                               "重新输入）: " +
                               std::to_string(c.stored_as_number.size()) + " 人" +
                               c.stored_as_number_rows + "\n"),
                  std::string::npos)
            << run.err;
        for (const std::string& id : c.stored_as_number) {
            EXPECT_NE(run.out.find("\"id_number\":\"" + id + "\""), std::string::npos) << id;
        }
    }
}

// The rows without an ID number and those with a wrong check digit are named too, the first ten,
// then how many more.
TEST(CheckCommand, NamesTheFirstTenRowsThenACount) {
    TempFolder folder;
    nlohmann::json rows = nlohmann::json::array({{"姓名", "身份证号"}});
    for (int i = 0; i < 12; ++i) {
        rows.push_back({"无号", nullptr});
        rows.push_back({"错号", "110105198209234028"});
    }
    rows.push_back({"王秀英", "110105198209234027"});
    const fs::path book = folder / "persons.xlsx";
    write_openpyxl(folder, rows, book);
    const ProgramRun run = run_query(folder, "--check --input '" + book.string() + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(
        run.err.find("缺少身份证号: 12 人（第 2、4、6、8、10、12、14、16、18、20 行，另有 2 人）"),
        std::string::npos)
        << run.err;
    EXPECT_NE(
        run.err.find("身份证号校验位不正确（或不是 18 位）: 12 人（第 3、5、7、9、11、13、15、"
                     "17、19、21 行，另有 2 人）"),
        std::string::npos)
        << run.err;
}

// Text that the result workbook will hold changed is listed by person and column.
TEST(CheckCommand, ReportsTextThatTheResultWillHoldChanged) {
    TempFolder folder;
    const fs::path book = folder / "persons.xlsx";
    write_zip(book, xlsx_entries(worksheet("<row><c t=\"inlineStr\"><is><t>姓名</t></is></c>"
                                           "<c t=\"inlineStr\"><is><t>住址</t></is></c>"
                                           "<c t=\"inlineStr\"><is><t>身份证号</t></is></c></row>"
                                           "<row><c t=\"inlineStr\"><is><t>张三</t></is></c>"
                                           "<c r=\"C2\" t=\"inlineStr\"><is><t>1</t></is></c></row>"
                                           "<row><c t=\"inlineStr\"><is><t>李\xC3\x28</t></is></c>"
                                           "<c t=\"inlineStr\"><is><t>_xFFFE_ _x005F_x0041_</t>"
                                           "</is></c></row>")));
    const ProgramRun run = run_query(folder, "--check --input '" + book.string() + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* expected :
         {"第 2 人 full_name（第 1 列“姓名”）写入结果时将改动：含无效的 UTF-8 字节",
          "第 2 人 address（第 2 列“住址”）写入结果时将改动：含 XML 不允许的字符，按 Excel "
          "的方式写作 _xHHHH_；含形如 _xHHHH_ 的文字，加 _x005F_ 保护"}) {
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n" << run.err;
    }
    EXPECT_EQ(run.err.find("第 1 人"), std::string::npos) << run.err;
}

TEST(CheckCommand, FailuresGoToStandardErrorWithANonZeroExit) {
    TempFolder folder;
    const std::string missing = (folder / "无此文件.xlsx").string();
    const ProgramRun not_found = run_query(folder, "--check --input '" + missing + "'");
    EXPECT_EQ(not_found.exit_code, 2);
    EXPECT_TRUE(not_found.out.empty());
    EXPECT_NE(not_found.err.find("未找到输入文件: " + missing), std::string::npos) << not_found.err;

    const fs::path broken = folder / "broken.xlsx";
    write_file(broken, "PK\x03\x04 not really");
    const ProgramRun unreadable = run_query(folder, "--check --input=" + broken.string());
    EXPECT_EQ(unreadable.exit_code, 2);
    EXPECT_NE(unreadable.err.find("无法读取工作簿 " + broken.string()), std::string::npos)
        << unreadable.err;

    for (const char* arguments : {"--check", "--bogus", "--input"}) {
        const ProgramRun usage = run_query(folder, arguments);
        EXPECT_EQ(usage.exit_code, 2) << arguments;
        EXPECT_NE(usage.err.find("用法"), std::string::npos) << arguments;
    }
    // Without arguments the default job runs, and its default person workbook is missing here.
    const ProgramRun plain = run_query(folder, "");
    EXPECT_EQ(plain.exit_code, 2);
    EXPECT_NE(plain.err.find("未找到输入文件: E:\\TesselData\\from.xlsx"), std::string::npos)
        << plain.err;
    const ProgramRun help = run_query(folder, "--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--check"), std::string::npos);
    EXPECT_NE(help.out.find("--login-wait"), std::string::npos);
}

// --version prints the version the window shows, as the only line on standard output, and is
// listed in the help; a malformed portal origin in the environment, which stops a batch, does
// not stop it.
TEST(CheckCommand, VersionIsTheWindowsVersion) {
    TempFolder folder;
    const std::string line = std::string("tessel-query ") + config::APP_VERSION + "\n";
    const ProgramRun version = run_query(folder, "--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, line);
    EXPECT_EQ(version.err, "");

    ASSERT_EQ(setenv(config::PORTAL_ORIGIN_VARIABLE, "not an origin", 1), 0);
    const ProgramRun batch = run_query(folder, "--input a.xlsx");
    const ProgramRun despite = run_query(folder, "--version");
    unsetenv(config::PORTAL_ORIGIN_VARIABLE);
    EXPECT_EQ(batch.exit_code, 2) << batch.err;
    EXPECT_EQ(despite.exit_code, 0) << despite.err;
    EXPECT_EQ(despite.out, line);

    EXPECT_NE(run_query(folder, "--help").out.find("--version"), std::string::npos);
    const ProgramRun with_value = run_query(folder, "--version=1");
    EXPECT_EQ(with_value.exit_code, 2);
    EXPECT_TRUE(with_value.out.empty()) << with_value.out;
}

TEST(CheckCommand, CommandLineForms) {
    using cli::parse_command_line;
    const cli::CommandLine spaced = parse_command_line({"--check", "--input", "a b.xlsx"});
    EXPECT_TRUE(spaced.check);
    EXPECT_EQ(spaced.input, "a b.xlsx");
    EXPECT_EQ(parse_command_line({"--input=x=y.xlsx", "--check"}).input, "x=y.xlsx");
    EXPECT_TRUE(parse_command_line({"-h"}).help);
    EXPECT_TRUE(parse_command_line({"--version"}).version);
    EXPECT_FALSE(parse_command_line({"--help"}).version);
    EXPECT_EQ(parse_command_line({"--tabs", "4"}).tabs, 4);
    EXPECT_EQ(parse_command_line({"--tabs=1", "--retry-failed"}).tabs, 1);
    EXPECT_FALSE(parse_command_line({"--output", "r.xlsx"}).tabs);
    EXPECT_TRUE(parse_command_line({"--retry-failed", "--auto-resume"}).auto_resume);
    EXPECT_FALSE(parse_command_line({"--resume"}).auto_resume);
    EXPECT_EQ(parse_command_line({"--output", "r.xlsx"}).login_wait_minutes, 720);
    EXPECT_EQ(parse_command_line({"--login-wait", "0"}).login_wait_minutes, 0);
    EXPECT_EQ(parse_command_line({"--login-wait=10080", "--auto-resume"}).login_wait_minutes,
              10080);
    EXPECT_TRUE(parse_command_line({"--native-clicks", "--tabs", "2"}).native_clicks);
    EXPECT_FALSE(parse_command_line({"--tabs", "2"}).native_clicks);
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--check"},
                                               {"--check", "--input"},
                                               {"--check", "--input="},
                                               {"--check=1", "--input", "a"},
                                               {"input.xlsx"},
                                               {"--tabs", "0"},
                                               {"--tabs", "5"},
                                               {"--tabs", "2x"},
                                               {"--tabs"},
                                               {"--check", "--input", "a", "--tabs", "2"},
                                               {"--retry-failed", "--resume"},
                                               {"--retry-failed", "--overwrite"},
                                               {"--retry-failed=1"},
                                               {"--auto-resume=1"},
                                               {"--check", "--input", "a", "--auto-resume"},
                                               {"--native-clicks=1"},
                                               {"--check", "--input", "a", "--native-clicks"},
                                               {"--login-wait", "-1"},
                                               {"--login-wait", "10081"},
                                               {"--login-wait", "1.5"},
                                               {"--login-wait="},
                                               {"--login-wait"},
                                               {"--check", "--input", "a", "--login-wait", "0"}}) {
        EXPECT_THROW(parse_command_line(wrong), cli::UsageError) << testing::PrintToString(wrong);
    }
}

TEST(CheckCommand, ResidentIdCheckDigit) {
    // For 11010519491231002 the weighted digit sum is 167, which leaves 2 modulo 11 and calls for
    // X, in either case; the last entry ends in 1 instead. For 11010119900101123 the sum is 126,
    // remainder 5, so 7 is right and 4 is not.
    const struct {
        const char* id;
        bool valid;
    } cases[] = {
        {"11010519491231002X", true},  {"11010519491231002x", true},
        {"110101199001011237", true},  {"110101199001011234", false},
        {"11010519491231002", false},  {"1101051949123100210", false},
        {"11010A19491231002X", false}, {"", false},
        {"110105194912310021", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data::has_valid_check_digit(c.id), c.valid) << c.id;
    }
}

}  // namespace
}  // namespace tessel::test
