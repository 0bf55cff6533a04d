// The remembered job at start-up: the check against the disk, what it drops from the settings
// file, and what the window shows afterwards.

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app_gui/settings_file.hpp"
#include "gui_test_support.hpp"

namespace tessel::test {
namespace {

constexpr int kMissing = -1;

struct RestoreCase {
    const char* name;
    int workbook_persons;    // kMissing: the remembered workbook is gone
    int partial_records;     // kMissing: the remembered partial result is gone
    const char* count_text;  // processed_count as written in the file
    // What the settings file holds afterwards.
    bool keeps_input_file;
    bool keeps_temp_result;
    const char* count_after;
    // What the window shows.
    int processed;
    const char* counter;
    bool save_enabled;
    const char* start_text;
    bool start_enabled;
    const char* status;
    // Rows of the workbook (from 1) without an ID number, which have no record.
    std::vector<int> without_id = {};
};

const RestoreCase kRestoreCases[] = {
    {"WorkbookMissingPartialWithCount3", kMissing, 4, "3", false, true, "3", 0, "进度：0 / 1", true,
     "开始查询", true, "检测到未完成的结果，可直接导出或继续查询。"},
    {"PartialMissingCount0StaysInFile", 10, kMissing, "0", true, true, "0", 0, "进度：0 / 10",
     false, "开始查询", true, "检测到 10 人，准备运行"},
    {"PartialMissingCount5IsDropped", 10, kMissing, "5", true, false, "5", 5, "进度：5 / 10", false,
     "开始查询", true, "检测到 10 人，准备运行"},
    // Done are the positions whose persons with an ID number all have a record: the count of
    // the last report may run ahead of the last write (an exit or a crash in between).
    {"FewerRecordsThanCountLowerIt", 10, 6, "8", true, true, "8", 6, "进度：6 / 10", true,
     "继续查询", true, "检测到 10 人，准备运行"},
    {"LastPersonNotYetWrittenIsNotDone", 12, 11, "12", true, true, "12", 11, "进度：11 / 12", true,
     "继续查询", true, "检测到 12 人，准备运行"},
    // Persons without an ID number have no row, so 6 records stand for 8 positions.
    {"PersonsWithoutIdNumberNeedNoRecord", 10, 6, "8", true, true, "8", 8, "进度：8 / 10", true,
     "继续查询", true, "检测到 10 人，准备运行", std::vector<int>{3, 5}},
    {"ClampToRememberedCount", 10, 12, "8", true, true, "8", 8, "进度：8 / 10", true, "继续查询",
     true, "检测到 10 人，准备运行"},
    {"ClampToPersonsCompletesTheJob", 10, 12, "12", true, true, "12", 10, "进度：10 / 10", true,
     "已完成", false, "检测到 10 人，准备运行"},
    {"NegativeCountIsZeroAndKeepsMissingPartial", 10, kMissing, "-2", true, true, "-2", 0,
     "进度：0 / 10", false, "开始查询", true, "检测到 10 人，准备运行"},
    {"UnreadableCountIsZero", 10, 3, "three", true, true, "three", 0, "进度：0 / 10", true,
     "开始查询", true, "检测到 10 人，准备运行"},
    {"BothMissingWithCount0", kMissing, kMissing, "0", false, true, "0", 0, "进度：0 / 1", false,
     "开始查询", true, "等待选择数据文件"},
};

class JobRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(JobRestore, ChecksTheDiskAndRestoresTheWindow) {
    const RestoreCase& c = GetParam();
    GuiHarness harness;
    const QString workbook = harness.scratch("persons.xlsx");
    const QString partial = harness.settings_folder() + "/tessel_result_1700000000_abcdef.xlsx";
    QDir().mkpath(harness.settings_folder());
    if (c.workbook_persons != kMissing) {
        write_person_workbook(workbook, c.workbook_persons, c.without_id);
    }
    if (c.partial_records != kMissing) {
        write_partial_result(partial, c.partial_records, {}, c.without_id);
    }
    harness.write_config("[login]\nmobile = 1\n\n[paths]\ninput_file = " + workbook.toStdString() +
                         "\ntemp_result = " + partial.toStdString() +
                         "\nprocessed_count = " + c.count_text + "\n\n[other]\nkey = kept\n\n");

    gui::AnalyzerApp& app = harness.start();

    const gui::IniDocument file = gui::read_settings_file(harness.config_path());
    EXPECT_EQ(file.value("paths", "input_file").has_value(), c.keeps_input_file);
    EXPECT_EQ(file.value("paths", "temp_result").has_value(), c.keeps_temp_result);
    EXPECT_EQ(file.value("paths", "processed_count"), c.count_after);
    EXPECT_EQ(file.value("other", "key"), "kept");
    EXPECT_EQ(file.value("login", "mobile"), "1");

    EXPECT_EQ(app.file_entry->text(), c.workbook_persons == kMissing ? QString() : workbook);
    EXPECT_EQ(app.processed_count, c.processed);
    EXPECT_EQ(app.progress_bar->value(), c.processed);
    EXPECT_EQ(app.progress_label->text(), c.counter);
    EXPECT_EQ(app.save_btn->isEnabled(), c.save_enabled);
    EXPECT_EQ(app.start_btn->text(), c.start_text);
    EXPECT_EQ(app.start_btn->isEnabled(), c.start_enabled);
    EXPECT_EQ(app.status_label->text(), c.status);
    EXPECT_EQ(app.temp_output_path.has_value(), c.partial_records != kMissing);
    EXPECT_TRUE(app.select_btn->isEnabled());
    EXPECT_TRUE(harness.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, JobRestore, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(JobRestoreFailures, UnreadableWorkbookKeepsPathAndWritesNothing) {
    GuiHarness harness;
    const QString workbook = harness.scratch("broken.xlsx");
    write_text_file(workbook, "this is no workbook");
    const std::string settings =
        "[paths]\ninput_file = " + workbook.toStdString() + "\nprocessed_count = 2\n\n";
    harness.write_config(settings);

    gui::AnalyzerApp& app = harness.start();
    EXPECT_TRUE(app.status_label->text().startsWith("读取文件失败："))
        << app.status_label->text().toStdString();
    EXPECT_GT(app.status_label->text().size(), QString("读取文件失败：").size());
    EXPECT_EQ(app.file_entry->text(), workbook);
    EXPECT_EQ(app.person_count, 0);
    EXPECT_EQ(app.progress_label->text(), "进度：0 / 1");
    EXPECT_EQ(harness.read_config(), settings);
}

// A partial result that is there but cannot be read keeps its count and its file: the start
// refuses it, naming the file, rather than look everyone up again and write over it.
TEST(JobRestoreFailures, UnreadablePartialResultIsKeptAndStopsTheStart) {
    GuiHarness harness;
    const QString workbook = harness.scratch("persons.xlsx");
    write_person_workbook(workbook, 5);
    QDir().mkpath(harness.settings_folder());
    const QString partial = harness.settings_folder() + "/tessel_result_1_000000.xlsx";
    write_text_file(partial, "damaged");
    harness.write_config("[paths]\ninput_file = " + workbook.toStdString() +
                         "\ntemp_result = " + partial.toStdString() + "\nprocessed_count = 3\n\n");

    gui::AnalyzerApp& app = harness.start();
    EXPECT_EQ(app.processed_count, 3);
    EXPECT_TRUE(app.status_label->text().startsWith("无法读取未完成的结果："))
        << app.status_label->text().toStdString();
    EXPECT_TRUE(app.status_label->text().contains(partial));
    EXPECT_TRUE(app.save_btn->isEnabled());

    app.start_run(true);
    EXPECT_FALSE(app.is_running_task);
    EXPECT_TRUE(app.start_btn->isEnabled());
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::error);
    EXPECT_TRUE(harness.messages[0].text.startsWith("无法读取未完成的结果："));
    EXPECT_TRUE(harness.messages[0].text.contains(partial));
    QFile kept(partial);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("damaged"));
}

TEST(JobRestoreFailures, HandEditedPathsWithPercentAndCaseAreUsed) {
    GuiHarness harness;
    QDir().mkpath(harness.scratch("100%完成"));
    const QString workbook = harness.scratch("100%完成/名单 %USERNAME%.xlsx");
    write_person_workbook(workbook, 3);
    harness.write_config("[PATHS]\nx = 1\n\n[paths]\nINPUT_FILE = " + workbook.toStdString() +
                         "\n\n");

    gui::AnalyzerApp& app = harness.start();
    EXPECT_EQ(app.file_entry->text(), workbook);
    EXPECT_EQ(app.person_count, 3);
}

}  // namespace
}  // namespace tessel::test
