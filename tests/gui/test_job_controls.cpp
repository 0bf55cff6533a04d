// Choosing the person workbook, the mobile field, the option box, discarding a partial result
// and naming a new one.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include "app_gui/settings_file.hpp"
#include "gui_test_support.hpp"

namespace tessel::test {
namespace {

// A job restored as unfinished: 10 persons, 4 records in the partial result, count 4.
struct UnfinishedJob {
    // Build it before harness.start(), which restores the job from the settings written here. The
    // settings folder is made first, since the partial result is put into it before write_config
    // runs.
    explicit UnfinishedJob(GuiHarness& harness) {
        workbook = harness.scratch("old.xlsx");
        partial = harness.settings_folder() + "/tessel_result_1700000000_aaaaaa.xlsx";
        write_person_workbook(workbook, 10);
        QDir().mkpath(harness.settings_folder());
        write_partial_result(partial, 4);
        harness.write_config("[paths]\ninput_file = " + workbook.toStdString() +
                             "\ntemp_result = " + partial.toStdString() +
                             "\nprocessed_count = 4\n\n[login]\nmobile = 1\n\n");
    }
    QString workbook;
    QString partial;
};

TEST(ChooseFile, AnsweredNoChangesNothing) {
    GuiHarness harness;
    UnfinishedJob job(harness);
    gui::AnalyzerApp& app = harness.start();
    // Taken after the start, so that the comparison below covers the answer alone and not what the
    // start-up may write.
    const std::string before = harness.read_config();
    harness.yes_no_answers = {false};

    app.select_btn->click();
    ASSERT_EQ(harness.questions.size(), 1u);
    EXPECT_EQ(harness.questions[0].title, "提示");
    EXPECT_EQ(harness.questions[0].text,
              "重新选择文件会丢弃当前已处理的数据，请先保存好数据。确定继续吗？");
    // The question comes before the file dialog; a no ends the choice there, with the partial
    // result, its path and the settings as they were.
    EXPECT_TRUE(harness.open_dialogs.empty());
    EXPECT_TRUE(QFile::exists(job.partial));
    EXPECT_EQ(harness.read_config(), before);
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    EXPECT_EQ(app.temp_output_path, job.partial);
}

// 是 to the question, then no new workbook after all: a cancelled dialog, or a workbook that
// cannot be read. The job on hand, unfinished or completed, stays as it was: its result on
// disk and in the settings file, its count, its buttons; only the failed read says so.
TEST(ChooseFile, AnsweredYesWithoutANewWorkbookKeepsTheJob) {
    struct KeptJobCase {
        const char* name;
        bool completed;
        const char* chosen;  // nothing: the dialog is cancelled
        const char* progress;
        const char* start_text;
    };
    const KeptJobCase cases[] = {
        {"unfinished, cancelled", false, nullptr, "进度：4 / 10", "继续查询"},
        {"completed, cancelled", true, nullptr, "进度：10 / 10", "已完成"},
        {"unfinished, unreadable", false, "broken.xlsx", "进度：4 / 10", "继续查询"},
        {"completed, unreadable", true, "broken.xlsx", "进度：10 / 10", "已完成"},
    };
    for (const KeptJobCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuiHarness harness;
        const test::UnfinishedJob job = c.completed ? write_completed_job(harness, 10, {})
                                                    : write_unfinished_job(harness, 10, 4, 4);
        gui::AnalyzerApp& app = harness.start();
        const std::string settings = harness.read_config();
        const QString status = app.status_label->text();
        harness.yes_no_answers = {true};
        if (c.chosen) {
            write_text_file(harness.scratch(c.chosen), "PK but not really a workbook");
            harness.open_answers = {harness.scratch(c.chosen)};
        }

        app.select_btn->click();
        ASSERT_EQ(harness.questions.size(), 1u);
        ASSERT_EQ(harness.open_dialogs.size(), 1u);
        EXPECT_EQ(harness.open_dialogs[0].title, "选择数据来源 Excel");
        EXPECT_EQ(harness.open_dialogs[0].filter, "Excel 文件 (*.xlsx *.xls)");
        EXPECT_TRUE(QFile::exists(job.partial));
        EXPECT_EQ(harness.read_config(), settings);
        EXPECT_EQ(app.temp_output_path, job.partial);
        EXPECT_EQ(app.file_entry->text(), job.workbook);
        EXPECT_EQ(app.progress_label->text(), c.progress);
        EXPECT_EQ(app.start_btn->text(), c.start_text);
        EXPECT_TRUE(app.save_btn->isEnabled());
        EXPECT_EQ(app.status_label->text() == status, c.chosen == nullptr)
            << app.status_label->text().toStdString();
        EXPECT_EQ(harness.messages.size(), c.chosen ? 1u : 0u);

        harness.save_answers = {harness.scratch("saved.xlsx")};
        app.save_btn->click();
        EXPECT_TRUE(QFile::exists(harness.scratch("saved.xlsx"))) << "the result is still there";
    }
}

// Only a new workbook read whole discards the job: its partial result goes, and the settings
// file names the new workbook without a result.
TEST(ChooseFile, NewWorkbookDiscardsThePartialResult) {
    GuiHarness harness;
    UnfinishedJob job(harness);
    gui::AnalyzerApp& app = harness.start();
    const QString chosen = harness.scratch("new.xlsx");
    write_person_workbook(chosen, 3);
    harness.yes_no_answers = {true};
    harness.open_answers = {chosen};

    app.choose_file();
    EXPECT_FALSE(QFile::exists(job.partial));
    EXPECT_EQ(setting(harness, "paths", "temp_result"), std::nullopt);
    EXPECT_EQ(setting(harness, "paths", "processed_count"), "0");
    EXPECT_EQ(setting(harness, "paths", "input_file"), chosen.toStdString());
    EXPECT_EQ(setting(harness, "login", "mobile"), "1");
    EXPECT_FALSE(app.save_btn->isEnabled()) << "no result file, nothing to save";
    EXPECT_FALSE(app.temp_output_path.has_value());
    EXPECT_EQ(app.processed_count, 0);
}

TEST(ChooseFile, ChosenWorkbookBecomesTheReadyJob) {
    GuiHarness harness;
    UnfinishedJob job(harness);
    gui::AnalyzerApp& app = harness.start();
    const QString chosen = harness.scratch("new.xlsx");
    write_person_workbook(chosen, 7);
    harness.yes_no_answers = {true};
    // Both dialogs are answered in advance: the yes discards the old partial result, then the file
    // dialog returns this workbook.
    harness.open_answers = {chosen};

    app.choose_file();
    EXPECT_EQ(app.file_entry->text(), chosen);
    EXPECT_EQ(app.person_count, 7);
    // The chosen workbook replaces the old job as a whole: the count goes from 10 persons to 7,
    // the progress from 4 / 10 to 0 / 7, and the button from continuing to starting.
    EXPECT_EQ(app.status_label->text(), "检测到 7 人，准备运行");
    EXPECT_EQ(app.progress_label->text(), "进度：0 / 7");
    EXPECT_EQ(app.progress_bar->maximum(), 7);
    EXPECT_EQ(app.start_btn->text(), "开始查询");
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_EQ(setting(harness, "paths", "input_file"), chosen.toStdString());
    EXPECT_EQ(setting(harness, "paths", "temp_result"), std::nullopt);
    EXPECT_EQ(setting(harness, "paths", "processed_count"), "0");
    EXPECT_TRUE(harness.messages.empty());
}

TEST(ChooseFile, WorkbookWithoutDataRowsCountsZero) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    const QString chosen = harness.scratch("empty.xlsx");
    write_person_workbook(chosen, 0);
    harness.open_answers = {chosen};

    app.choose_file();
    EXPECT_TRUE(harness.questions.empty()) << "no partial result, no question";
    EXPECT_EQ(app.status_label->text(), "检测到 0 人，准备运行");
    // With no persons the shown total is 1 and not 0, while the status line gives the true count.
    EXPECT_EQ(app.progress_label->text(), "进度：0 / 1");
    EXPECT_EQ(setting(harness, "paths", "input_file"), chosen.toStdString());
    // Choosing a workbook does not write this key; the discard does. Nothing was discarded here,
    // so it stays absent, whereas the choice after a yes leaves it at 0.
    EXPECT_EQ(setting(harness, "paths", "processed_count"), std::nullopt);
}

TEST(ChooseFile, ReadFailureShowsBoxAndLeavesSettingsAlone) {
    GuiHarness harness;
    const QString good = harness.scratch("good.xlsx");
    // A readable workbook is loaded at start-up, so that the test can tell whether a failed choice
    // leaves the earlier job in place.
    write_person_workbook(good, 2);
    harness.write_config("[paths]\ninput_file = " + good.toStdString() + "\n\n");
    gui::AnalyzerApp& app = harness.start();
    const std::string before = harness.read_config();
    const QString broken = harness.scratch("broken.xlsx");
    // The name ends in .xlsx and the text begins with the two letters of a zip archive, so neither
    // the extension nor those first bytes give the file away; it fails when its content is read.
    write_text_file(broken, "PK but not really a workbook");
    harness.open_answers = {broken};

    app.choose_file();
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::error);
    EXPECT_EQ(harness.messages[0].title, "读取失败");
    EXPECT_TRUE(harness.messages[0].text.startsWith("无法读取文件："));
    // The reason is cut from the box's text and looked for again in the status line. The test thus
    // ties the two messages together without fixing the wording of the reason.
    const QString reason = harness.messages[0].text.mid(QString("无法读取文件：").size());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(app.status_label->text(), QStringLiteral("读取文件失败：") + reason);
    EXPECT_EQ(app.file_entry->text(), good);
    EXPECT_EQ(app.person_count, 2);
    EXPECT_EQ(harness.read_config(), before);
}

TEST(ChooseFile, SettingsWriteFailureIsReportedAfterTheWindowShowsTheWorkbook) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    ASSERT_TRUE(QDir().mkpath(harness.config_path())) << "a folder where the file should be";
    const QString chosen = harness.scratch("persons.xlsx");
    write_person_workbook(chosen, 3);
    harness.open_answers = {chosen};

    app.choose_file();
    EXPECT_EQ(app.file_entry->text(), chosen);
    EXPECT_EQ(app.person_count, 3);
    EXPECT_TRUE(harness.messages.empty()) << "the workbook was read; the settings file failed";
    EXPECT_TRUE(app.status_label->text().startsWith("设置文件出错："));
    EXPECT_TRUE(app.status_label->text().contains("config.ini"))
        << app.status_label->text().toStdString();
}

TEST(MobileField, ClickEditsAndReturnSavesTrimmedValue) {
    GuiHarness harness;
    // A section that has nothing to do with the field, there to show below that saving adds the
    // login section and keeps the rest.
    harness.write_config("[paths]\nprocessed_count = 0\n\n");
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    ASSERT_TRUE(app.mobile_entry->isReadOnly());

    QTest::mouseClick(app.mobile_entry, Qt::LeftButton);
    EXPECT_TRUE(app.mobile_editing);
    EXPECT_FALSE(app.mobile_entry->isReadOnly());
    QTest::keyClicks(app.mobile_entry, "  13912345678 ");
    // The variable follows the typing, spaces included. Trimming happens on saving and touches
    // just the stored value, not the variable or the field.
    EXPECT_EQ(app.mobile_var.get(), "  13912345678 ");
    QTest::keyClick(app.mobile_entry, Qt::Key_Return);

    EXPECT_FALSE(app.mobile_editing);
    EXPECT_TRUE(app.mobile_entry->isReadOnly());
    EXPECT_EQ(app.mobile_entry->text(), "  13912345678 ") << "the field keeps the text as typed";
    EXPECT_EQ(app.status_label->text(), "手机号已保存");
    EXPECT_EQ(harness.read_config(),
              "[paths]\nprocessed_count = 0\n\n[login]\nmobile = 13912345678\n\n");

    // Only the first of Return and the loss of focus saves.
    harness.write_config("[login]\nmobile = 555\n\n");
    QFocusEvent focus_out(QEvent::FocusOut, Qt::OtherFocusReason);
    // The event is sent straight to the field and handled before the call returns, so the test
    // does not depend on which window has the system's focus.
    QApplication::sendEvent(app.mobile_entry, &focus_out);
    EXPECT_EQ(harness.read_config(), "[login]\nmobile = 555\n\n");
}

// The field's context menu takes the focus while it is open, and gives it back: the edit goes
// on, so that a number pasted from it lands in the field and is saved.
TEST(MobileField, TheContextMenuLeavesTheEditOpenForPasting) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.window()));
    QGuiApplication::clipboard()->setText("13912345678");
    QTest::mouseClick(app.mobile_entry, Qt::LeftButton);
    ASSERT_TRUE(app.mobile_editing);

    const QPoint inside(5, 5);
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, inside,
                                  app.mobile_entry->mapToGlobal(inside));
    QApplication::sendEvent(app.mobile_entry, &right_click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // As the window system tells the field when the menu opens.
    QFocusEvent to_the_menu(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(app.mobile_entry, &to_the_menu);
    EXPECT_TRUE(app.mobile_editing);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith("粘贴")) {
            paste = action;
        }
    }
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    menu->close();

    EXPECT_TRUE(app.mobile_editing);
    EXPECT_EQ(app.mobile_entry->text(), "13912345678");
    QTest::keyClick(app.mobile_entry, Qt::Key_Return);
    EXPECT_EQ(setting(harness, "login", "mobile"), "13912345678");
}

TEST(MobileField, LossOfFocusSavesAndEmptyIsStoredEmpty) {
    GuiHarness harness;
    harness.write_config("[login]\nmobile = 13800000000\n\n");
    gui::AnalyzerApp& app = harness.start();
    // Editing is opened by the method instead of a click, so the window need not be shown.
    app.edit_mobile();
    app.mobile_entry->selectAll();
    QTest::keyClick(app.mobile_entry, Qt::Key_Delete);
    QFocusEvent focus_out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(app.mobile_entry, &focus_out);

    EXPECT_FALSE(app.mobile_editing);
    // An emptied field overwrites the old number: the key remains with nothing after the equals
    // sign, and is neither removed nor left at 13800000000.
    EXPECT_EQ(harness.read_config(), "[login]\nmobile = \n\n");
    EXPECT_EQ(app.status_label->text(), "手机号已保存");
}

// The note stands for a moment; the completion text it covered comes back.
TEST(MobileField, SavedNoteGivesTheCompletionTextBack) {
    GuiHarness harness;
    write_completed_job(harness, 3, {});
    gui::AnalyzerApp& app = harness.start();
    app._on_complete();
    ASSERT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    app.edit_mobile();
    QTest::keyClicks(app.mobile_entry, "13900000000");
    QTest::keyClick(app.mobile_entry, Qt::Key_Return);
    EXPECT_EQ(app.status_label->text(), "手机号已保存");
    EXPECT_TRUE(
        wait_until([&] { return app.status_label->text() == "查询完成，可保存结果。"; }, 5000));
}

TEST(MobileField, ClickDuringRunDoesNothing) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    // The flag alone stands for a run; no batch is started. It has to be set before the click,
    // since the click looks at it.
    app.is_running_task = true;
    QTest::mouseClick(app.mobile_entry, Qt::LeftButton);
    EXPECT_FALSE(app.mobile_editing);
    EXPECT_TRUE(app.mobile_entry->isReadOnly());
    QTest::keyClick(app.mobile_entry, Qt::Key_Return);
    // There was no settings file at the start, so a file here would mean that Return had saved
    // although no edit was open.
    EXPECT_FALSE(harness.config_exists());
}

TEST(MobileField, RunStartEndsTheEditWithoutSaving) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    app.edit_mobile();
    QTest::keyClicks(app.mobile_entry, "139");
    app.is_running_task = true;
    app._apply_controls();
    EXPECT_FALSE(app.mobile_editing);
    EXPECT_TRUE(app.mobile_entry->isReadOnly());
    EXPECT_EQ(app.mobile_entry->text(), "139");
    EXPECT_FALSE(app.select_btn->isEnabled());
    EXPECT_FALSE(app.search_checkbox->isEnabled());
    EXPECT_FALSE(app.start_btn->isEnabled());
    QTest::keyClick(app.mobile_entry, Qt::Key_Return);
    EXPECT_FALSE(harness.config_exists());
}

// The whole text of a settings file and whether the box is ticked after a start with it.
struct OptionCase {
    const char* settings;
    bool ticked;
};

TEST(OptionBox, HandEditedValuesAndToggleWrites) {
    // The words yes, on, 1 and true tick the box whatever their case, and the key's case does not
    // matter either. An unknown word such as sure, an empty value, a missing key and a missing
    // section all leave it unticked.
    const OptionCase cases[] = {
        {"[query]\nsearch_personal_info = yes\n", true},
        {"[query]\nSEARCH_PERSONAL_INFO = ON\n", true},
        {"[query]\nsearch_personal_info = 1\n", true},
        {"[query]\nsearch_personal_info = TRUE\n", true},
        {"[query]\nsearch_personal_info = off\n", false},
        {"[query]\nsearch_personal_info = sure\n", false},
        {"[query]\nsearch_personal_info = \n", false},
        {"[query]\n", false},
        {"[login]\nmobile = 1\n", false},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.settings);
        // A new harness for each case, since the clicks below rewrite the settings file.
        GuiHarness harness;
        harness.write_config(c.settings);
        gui::AnalyzerApp& app = harness.start();
        EXPECT_EQ(app.search_checkbox->isChecked(), c.ticked);

        app.search_checkbox->click();
        EXPECT_EQ(app.search_personal_var.get(), !c.ticked);
        // Whatever the file said before, a click writes True or False. For yes, the first click
        // stores False and the second True, so the hand-written word does not return.
        EXPECT_EQ(setting(harness, "query", "search_personal_info"), c.ticked ? "False" : "True");
        app.search_checkbox->click();
        EXPECT_EQ(setting(harness, "query", "search_personal_info"), c.ticked ? "True" : "False");
    }
}

// The settings at the start and the number of tabs that the box must then show.
struct ParallelTabsCase {
    const char* settings;  // the whole settings file; none: no file
    int tabs;
};

// Read at start-up without writing anything; every change written at once, the rest of the
// file kept.
TEST(ParallelTabsBox, SettingsValuesAndChangesWrite) {
    // Whole numbers from 1 to 4 are taken, also with a plus sign or spaces around them. Everything
    // else gives 1 and is not moved to the nearest limit: 5 becomes 1 and not 4, as does a number
    // too large for an integer.
    const ParallelTabsCase cases[] = {
        {nullptr, 1},
        {"[login]\nmobile = 1\n\n", 1},
        {"[query]\nsearch_personal_info = True\n\n", 1},
        {"[query]\nparallel_tabs = 1\n\n", 1},
        {"[query]\nparallel_tabs = 4\n\n", 4},
        {"[query]\nPARALLEL_TABS =  3 \n\n", 3},
        {"[query]\nparallel_tabs = +2\n\n", 2},
        {"[query]\nparallel_tabs = 0\n\n", 1},
        {"[query]\nparallel_tabs = 5\n\n", 1},
        {"[query]\nparallel_tabs = -3\n\n", 1},
        {"[query]\nparallel_tabs = x\n\n", 1},
        {"[query]\nparallel_tabs = 2.5\n\n", 1},
        {"[query]\nparallel_tabs = \n\n", 1},
        {"[query]\nparallel_tabs = 99999999999999999999\n\n", 1},
    };
    for (const ParallelTabsCase& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings file");
        GuiHarness harness;
        if (c.settings) {
            harness.write_config(c.settings);
        }
        const std::string before = harness.read_config();
        gui::AnalyzerApp& app = harness.start();
        EXPECT_EQ(app.parallel_spin->value(), c.tabs);
        EXPECT_EQ(app.parallel_tabs_var.get(), c.tabs);
        EXPECT_EQ(app.parallel_spin->minimum(), 1);
        EXPECT_EQ(app.parallel_spin->maximum(), 4);
        EXPECT_TRUE(app.parallel_spin->isEnabled());
        // A refused value is replaced in the window and not in the file: with 5 in the settings
        // the box shows 1, and the file still says 5 until the user changes the box.
        EXPECT_EQ(harness.read_config(), before);
        EXPECT_EQ(harness.config_exists(), c.settings != nullptr);

        // It must differ from the value shown, as a spin box reports no change when set to what it
        // already holds, and it must be above 1 to leave room for the step down. A start at 4 goes
        // to 2 and then 1; the others go to 4 and then 3.
        const int other = c.tabs == 4 ? 2 : 4;
        app.parallel_spin->setValue(other);
        EXPECT_EQ(app.parallel_tabs_var.get(), other);
        EXPECT_EQ(setting(harness, "query", "parallel_tabs"), std::to_string(other));
        // A step by key has to be stored just like a value set by the program.
        QTest::keyClick(app.parallel_spin, Qt::Key_Down);
        EXPECT_EQ(setting(harness, "query", "parallel_tabs"), std::to_string(other - 1));
        // Applies to the one case with a login section, which the two writes above must have kept.
        if (c.settings && std::string(c.settings).find("mobile") != std::string::npos) {
            EXPECT_EQ(setting(harness, "login", "mobile"), "1");
        }
    }
}

TEST(PartialResultPath, NamedFromTimeAndRandomHex) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    // Two names are made one after the other with the same time part, 1700000000, so that only the
    // six hex digits can differ.
    const QString first = app._make_temp_path();
    const QString second = app._make_temp_path();
    // The folder is escaped because a path may hold characters with a meaning in a pattern, such
    // as the dot in its name. The anchoring makes the whole path match, with nothing before or
    // after it.
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(harness.settings_folder()) +
                                            "/tessel_result_1700000000_[0-9a-f]{6}\\.xlsx"));
    EXPECT_TRUE(pattern.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(pattern.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second) << "the random part tells paths of the same second apart";
    EXPECT_FALSE(QFile::exists(first)) << "no file is made";
}

TEST(PartialResultPath, DiscardForgetsPathEvenWhenTheFileIsGone) {
    GuiHarness harness;
    UnfinishedJob job(harness);
    gui::AnalyzerApp& app = harness.start();
    // Removed after the start, so the window has already restored the path and still holds it when
    // the file disappears.
    QFile::remove(job.partial);
    app._clear_temp_result();
    // The discard must not stop at the missing file: the path is forgotten and the settings are
    // cleared as if the file had been there, while the workbook stays chosen.
    EXPECT_FALSE(app.temp_output_path.has_value());
    EXPECT_EQ(setting(harness, "paths", "temp_result"), std::nullopt);
    EXPECT_EQ(setting(harness, "paths", "processed_count"), "0");
    EXPECT_EQ(setting(harness, "paths", "input_file"), job.workbook.toStdString());
}

}  // namespace
}  // namespace tessel::test
