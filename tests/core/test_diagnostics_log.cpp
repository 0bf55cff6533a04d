/*
 * Checks the diagnostic log from the masking of ID numbers, through the file that rotates by size,
 * to the lines a lookup prints and logs. The tests that write files work in a fresh temporary
 * folder and read the log back line by line. diagnostic_line takes no log argument:
 * open_diagnostic_log sets the target for the whole process, so the test that opens one must point
 * it elsewhere before it ends.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/log_file.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"

namespace fs = std::filesystem;
using tessel::LogFile;

namespace {

// A fresh folder whose name has Chinese characters and a space, as a user's profile may.
fs::path fresh_folder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / fs::path(u8"日志 测试") /
                            (name + "-" + std::to_string(std::random_device{}()));
    // Clears what an earlier run left should the random number repeat; a folder that is not there
    // is no error.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> lines_of(const fs::path& file) {
    // Binary mode keeps each byte: on Windows a line ended by \r\n would keep its \r here and fail
    // the time stamp pattern.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Captures what std::cout receives while it lives.
class CapturedOutput {
  public:
    CapturedOutput() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    // Runs before captured_ is destroyed, so std::cout is never left with a dead buffer.
    ~CapturedOutput() { std::cout.rdbuf(previous_); }
    std::string text() const { return captured_.str(); }

  private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};

}  // namespace

TEST(MaskedIdNumber, KeepsSixAndFourCharacters) {
    struct Case {
        std::string id;
        std::string masked;
    };
    // The stars stand for the characters left out: 18 give 6 + 8 + 4, 11 give 6 + 1 + 4. With 10
    // the two kept ends would show the whole entry, so all of it is starred.
    const std::vector<Case> cases = {
        {"110105198209234027", "110105********4027"},
        {"11010519900307123", "110105*******7123"},
        {"11010519820923402X", "110105********402X"},
        {"12345678901", "123456*8901"},
        {"1234567890", "**********"},
        {"", ""},
        // Characters, not bytes: a wrong entry with Chinese text is masked the same way.
        {"身份证号码填写错误请核对", "身份证号码填**误请核对"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tessel::masked_id_number(c.id), c.masked) << c.id;
    }
}

TEST(LogFile, WritesTimeStampedLinesAndKeepsOneOldFile) {
    const fs::path folder = fresh_folder("rotation");
    const fs::path path = folder / fs::path(u8"查询 日志.log");
    {
        // Thirty lines of 27 or 28 bytes come to over 800, several times the limit of 200, so the
        // log rotates more than once and the oldest lines are gone. The scope ends the LogFile
        // before its files are read.
        LogFile log(path, 200);
        ASSERT_TRUE(log.is_open());
        for (int index = 0; index < 30; ++index) {
            log.append("line " + std::to_string(index));
        }
    }
    const std::vector<std::string> current = lines_of(path);
    const std::vector<std::string> old = lines_of(LogFile::old_file_of(path));
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(old.empty());
    // The 40 bytes of slack leave room for one line that crosses the limit.
    EXPECT_LE(fs::file_size(path), 200u + 40u);
    EXPECT_LE(fs::file_size(LogFile::old_file_of(path)), 200u + 40u);
    // The newest line is the last of the current file, the old file holds the lines just
    // before the current file's first, and nothing else beside them.
    EXPECT_TRUE(current.back().ends_with(" line 29"));
    const int first_current = std::stoi(current.front().substr(current.front().rfind(' ') + 1));
    EXPECT_TRUE(old.back().ends_with(" line " + std::to_string(first_current - 1)));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d line \d+)");
    for (const std::string& line : current) {
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    }
    fs::remove_all(folder);
}

TEST(LogFile, AppendsToAnExistingLog) {
    const fs::path folder = fresh_folder("append");
    const fs::path path = folder / "tessel.log";
    // Each temporary LogFile ends with its statement, so the second one opens a file that already
    // has a line, as a later run does.
    LogFile(path).append("first run");
    LogFile(path).append("second run");
    const std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("first run"));
    EXPECT_TRUE(lines[1].ends_with("second run"));
    fs::remove_all(folder);
}

TEST(LogFile, AFolderThatIsNotThereLeavesTheLogOff) {
    const fs::path folder = fresh_folder("missing");
    LogFile log(folder / "no such folder" / "tessel.log");
    EXPECT_FALSE(log.is_open());
    // Appending to a log that could not open must neither throw nor create the folder.
    log.append("goes nowhere");
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
    fs::remove_all(folder);
}

// Standard output keeps the whole line; the log keeps no name, no scraped field, no full ID.
TEST(DiagnosticLines, TheLogKeepsNoPersonalData) {
    const fs::path folder = fresh_folder("personal");
    const fs::path path = folder / "tessel-query.log";
    tessel::open_diagnostic_log(path);

    const auto outcome = tessel::services::QueryOutcome::answer(
        {{"full_name", "王秀英"}, {"insurance_place", "本市市本级"}});
    const std::string id = "110105198209234027";
    std::string printed;
    {
        CapturedOutput output;
        tessel::diagnostic_line(id, tessel::masked_id_number(id));
        tessel::diagnostic_line(tessel::services::describe(outcome),
                                tessel::services::describe_for_log(outcome));
        // With one argument the same text goes to standard output and to the log.
        tessel::diagnostic_line("结束第一个请求 200");
        printed = output.text();
    }
    // Takes the diagnostics off tessel-query.log before it is read and deleted, so that later
    // tests write nothing into it.
    tessel::open_diagnostic_log(folder / "no such folder" / "other.log");

    EXPECT_NE(printed.find(id), std::string::npos);
    EXPECT_NE(printed.find("王秀英"), std::string::npos);
    const std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with(" 110105********4027"));
    EXPECT_TRUE(lines[1].ends_with(R"( {"success":true})")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" 结束第一个请求 200"));
    std::ifstream in(path, std::ios::binary);
    // The checks on line endings say nothing about what stands earlier in a line, so the whole
    // file is searched as well.
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(whole.find(id), std::string::npos);
    EXPECT_EQ(whole.find("王秀英"), std::string::npos);
    EXPECT_EQ(whole.find("本市市本级"), std::string::npos);
    // Windows does not delete a file that this stream still holds open.
    in.close();
    fs::remove_all(folder);
}

// Lookups in several tabs write their lines from several threads at once: each line reaches
// standard output whole, none lost.
TEST(DiagnosticLines, LinesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    const auto line_text = [](int lane, int line) {
        return "第 " + std::to_string(lane) + " 路，第 " + std::to_string(line) + " 行";
    };
    ::testing::internal::CaptureStdout();
    {
        // The writers start together, through a mutex and a condition variable: std::latch,
        // whose wait MinGW's libstdc++ 12 builds on a fallback of its own, hung this test once
        // under Wine.
        std::mutex start_lock;
        std::condition_variable started;
        int arrived = 0;
        const auto start_together = [&] {
            std::unique_lock lock(start_lock);
            // The last thread to arrive wakes the others and finds its own condition already true,
            // so it does not block.
            if (++arrived == kThreads) {
                started.notify_all();
            }
            started.wait(lock, [&] { return arrived == kThreads; });
        };
        // Declared after the mutex, the condition variable and the counter, so the jthreads are
        // joined before those are destroyed, and all output is written before the capture is read.
        std::vector<std::jthread> writers;
        for (int lane = 0; lane < kThreads; ++lane) {
            writers.emplace_back([&, lane] {
                start_together();
                for (int line = 0; line < kLines; ++line) {
                    tessel::diagnostic_line(line_text(lane, line));
                }
            });
        }
    }
    // Threads may interleave their lines in any order, so order is ignored, but a multiset still
    // counts copies: a torn, lost or doubled line among the 4 × 5000 makes the two sets differ.
    std::multiset<std::string> lines;
    std::istringstream printed(::testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(printed, line);) {
        lines.insert(line);
    }
    std::multiset<std::string> expected;
    for (int lane = 0; lane < kThreads; ++lane) {
        for (int line = 0; line < kLines; ++line) {
            expected.insert(line_text(lane, line));
        }
    }
    EXPECT_TRUE(lines == expected) << lines.size() << " lines, " << expected.size() << " expected";
}
