// Run control without a browser: the refused starts, the confirmation dialog, the final events
// of a run that fails before it needs the portal, the automatic start, saving, and the settings
// file failing under a run.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app_gui/settings_file.hpp"
#include "app_gui/start_confirmation.hpp"
#include "gui_test_support.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

namespace tessel::test {
namespace {

// Each test builds its starting state through GuiHarness, gets a controller from harness.start(),
// drives it by clicks or direct calls, and reads the boxes, save dialogs and attention requests
// that the harness records instead of showing. A start by button opens a modal confirmation, so
// its handler is armed with when_modal_dialog_opens before the click, which returns only once the
// dialog is closed. A run works on its own thread and its end reaches the controller through the
// event loop, so tests pump events with wait_until until is_running_task falls. Tests that need a
// given outcome put a scripted batch in harness.run_batch before the start.
QByteArray contents_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No workbook is chosen, so the start is refused before a worker exists. The message count is
// asserted rather than expected, because reading messages[0] of an empty list would be out of
// range.
TEST(RefusedStart, MissingFileWarnsAndChangesNothing) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    app.start_run();
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::warning);
    EXPECT_EQ(harness.messages[0].title, "缺少文件");
    EXPECT_EQ(harness.messages[0].text, "请先选择 Excel 数据文件。");
    EXPECT_FALSE(app.is_running_task);
    EXPECT_FALSE(app.worker.has_value());
}

TEST(RefusedStart, WorkbookWithoutPersonsWarns) {
    GuiHarness harness;
    const QString workbook = harness.scratch("empty.xlsx");
    write_person_workbook(workbook, 0);
    // Queued answers stand for what the user picks in the open dialog, so this one has to be in
    // place before choose_file asks for it.
    harness.open_answers.push_back(workbook);
    gui::AnalyzerApp& app = harness.start();
    app.choose_file();
    app.start_run(true);
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].title, "没有数据");
    EXPECT_EQ(harness.messages[0].text, "文件中未识别到人员信息，请检查表头或内容。");
    EXPECT_FALSE(app.temp_output_path.has_value());
}

TEST(RefusedStart, DisabledButtonDoesNothingWithoutMessage) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 4, 4);
    gui::AnalyzerApp& app = harness.start();
    ASSERT_EQ(app.start_btn->text(), "已完成");
    // Taken after harness.start(), so that anything the start itself writes is not counted as a
    // change. Four persons with four done restore as a completed job, whose button is disabled;
    // both forms of start_run must then leave the file as it is here.
    const std::string settings = harness.read_config();
    app.start_run();
    app.start_run(true);
    EXPECT_TRUE(harness.messages.empty());
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(harness.read_config(), settings);
}

TEST(RefusedStart, CancelledConfirmationStartsNothing) {
    GuiHarness harness;
    const QString workbook = harness.scratch("persons.xlsx");
    write_person_workbook(workbook, 3);
    harness.open_answers.push_back(workbook);
    gui::AnalyzerApp& app = harness.start();
    app.choose_file();
    QString asked;
    // Runs inside the click below, while the dialog is open. If no dialog came, asked would stay
    // empty and the comparison of the question would fail.
    harness.when_modal_dialog_opens([&](QWidget& dialog) {
        // Takes the first label found in the dialog, so a label added ahead of the question would
        // change what is compared.
        asked = dialog.findChild<QLabel*>()->text();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    app.start_btn->click();
    EXPECT_EQ(asked, "检测到 3 人，是否开始查询？");
    EXPECT_FALSE(app.is_running_task);
    EXPECT_FALSE(app.temp_output_path.has_value());
    EXPECT_TRUE(app.start_btn->isEnabled());
}

// How the confirmation dialog is closed, and what it answers.
struct ConfirmationCase {
    const char* name;
    // Called while the dialog is open and has to close it, since _confirm_start does not return
    // before that.
    std::function<void(QWidget& dialog)> close;
    bool answer;
};

// Compares the whole button text and gives nullptr when none matches. The callers use the result
// at once, so the labels in the cases must be changed together with those of the dialog.
QPushButton* button_named(QWidget& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Return and keypad Enter are two different keys in Qt, hence a case for each. In a plain QDialog,
// Enter with the focus on a push button usually presses that button; here it must start the run
// even from 取消, and Escape must cancel even from 开始.
TEST(Confirmation, EnterStartsAndEscapeOrTitleBarCancel) {
    const ConfirmationCase cases[] = {
        {"Enter", [](QWidget& d) { QTest::keyClick(&d, Qt::Key_Return); }, true},
        {"keypad Enter", [](QWidget& d) { QTest::keyClick(&d, Qt::Key_Enter); }, true},
        {"Enter with the focus on 取消",
         [](QWidget& d) {
             QPushButton* cancel = button_named(d, "取消");
             cancel->setFocus();
             // Sent to the focused button and not to the dialog, as a real key press would be, so
             // the button gets the first chance to handle it.
             QTest::keyClick(cancel, Qt::Key_Return);
         },
         true},
        {"Escape with the focus on 开始",
         [](QWidget& d) {
             QPushButton* start = button_named(d, "开始");
             start->setFocus();
             QTest::keyClick(start, Qt::Key_Escape);
         },
         false},
        {"开始", [](QWidget& d) { button_named(d, "开始")->click(); }, true},
        {"取消", [](QWidget& d) { button_named(d, "取消")->click(); }, false},
        {"title bar", [](QWidget& d) { d.close(); }, false},
    };
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    for (const ConfirmationCase& c : cases) {
        // Declared inside the loop so that a dialog that fails to open in one case cannot pass on
        // the title and modality left by the case before. One controller serves all the cases,
        // which also shows that it can ask again after either answer.
        QString title;
        bool modal = false;
        harness.when_modal_dialog_opens([&](QWidget& dialog) {
            title = dialog.windowTitle();
            modal = dialog.windowModality() == Qt::ApplicationModal;
            c.close(dialog);
        });
        EXPECT_EQ(app._confirm_start("检测到 2 人，是否开始查询？"), c.answer) << c.name;
        EXPECT_EQ(title, "确认开始查询") << c.name;
        EXPECT_TRUE(modal) << c.name;
    }
}

TEST(Confirmation, CentredOverTheWindowAndNeverBeyondItsLeftOrTopEdge) {
    GuiHarness harness;
    // The first window is meant to be larger than the dialog and the second smaller. For a dialog
    // 300 wide, the first gives an offset of (910 - 300) / 2 = 305; the second gives (120 - 300) /
    // 2 = -90, which is raised to 0, so the dialog starts at the window's left edge and not
    // outside it.
    for (const QSize size : {QSize(910, 740), QSize(120, 40)}) {
        QWidget window;
        window.setGeometry(QRect(QPoint(100, 50), size));
        window.show();
        // Lets the show and the geometry take effect before the dialog works out its place from
        // the window.
        run_events_for(20);
        gui::StartConfirmation dialog(&window, "检测到 2 人，是否开始查询？", std::nullopt);
        QPoint placed;
        QSize dialog_size;
        harness.when_modal_dialog_opens([&](QWidget& shown) {
            placed = shown.pos();
            dialog_size = shown.size();
            QTest::keyClick(&shown, Qt::Key_Escape);
        });
        dialog.ask();
        // The top left corner of the window's contents, without any frame or title bar, is the
        // point the dialog's place is measured from.
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(placed.x(), origin.x() + std::max((size.width() - dialog_size.width()) / 2, 0));
        EXPECT_EQ(placed.y(), origin.y() + std::max((size.height() - dialog_size.height()) / 2, 0));
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "resizable";
    }
}

// The workbook vanishes after the job was restored: the driver ends at once with its error.
TEST(RunEnd, ErrorShowsBoxKeepsTheCountAndOffersToContinue) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 2, 2);
    gui::AnalyzerApp& app = harness.start();
    ASSERT_EQ(app.start_btn->text(), "继续查询");
    // Removed only after harness.start(), so the job is restored with its workbook in place and
    // the start is not refused. Removed before it, the controller would have no file and start_run
    // would warn with 缺少文件, as a test of saving below shows.
    QFile::remove(job.workbook);
    harness.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    app.start_btn->click();
    // The driver fails at once, but its end is handled only when events run. Right after the click
    // the run therefore still counts as going on, and the locked controls can be checked without a
    // race.
    EXPECT_TRUE(app.is_running_task);
    EXPECT_FALSE(app.select_btn->isEnabled());
    EXPECT_FALSE(app.search_checkbox->isEnabled());
    ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, 20000));

    const QString error = "未找到输入文件: " + job.workbook;
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::error);
    EXPECT_EQ(harness.messages[0].title, "执行失败");
    EXPECT_EQ(harness.messages[0].text, "查询失败：" + error);
    EXPECT_EQ(app.status_label->text(), "查询出错：" + error);
    EXPECT_EQ(app.progress_label->text(), "进度：2 / 4") << "the two done stay done";
    EXPECT_EQ(app.estimate_label->text(), "预计完成：--");
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_TRUE(app.select_btn->isEnabled());
    EXPECT_EQ(app.processed_count, 2);
    EXPECT_EQ(gui::read_settings_file(harness.config_path()).value("paths", "processed_count"),
              "2");
}

// A controller that goes while its worker still reports: what the worker posts is dropped, and
// the next window is not touched by it.
TEST(RunEnd, WorkerOfAControllerThatIsGoneReachesNoWindow) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 2, 2);
    gui::AnalyzerApp& first = harness.start();
    QFile::remove(job.workbook);
    harness.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    first.start_btn->click();
    ASSERT_TRUE(first.is_running_task);
    // The second start takes the place of the first controller while its worker may still be
    // reporting; first must not be used from here on.
    gui::AnalyzerApp& second = harness.start();
    // The expectations below are all about things that do not happen, so late reports need this
    // time to arrive. Without it the test would pass before anything could go wrong.
    run_events_for(300);
    EXPECT_TRUE(harness.messages.empty());
    EXPECT_FALSE(second.is_running_task);
    EXPECT_FALSE(second.status_label->text().startsWith("查询出错"));
}

TEST(RunEnd, PageFaultSchedulesAnAutomaticStartThatFindsTheButtonDisabled) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 2, 2);
    harness.auto_resume_delay_ms = 200;
    gui::AnalyzerApp& app = harness.start();
    // No worker runs in this test. The flag is set by hand and the handler called directly, so the
    // state is that of a run which has just met a page fault, with no timing of a real batch
    // involved.
    app.is_running_task = true;
    app._on_auto_resume("页面发生异常，请继续或重新启动任务");
    EXPECT_TRUE(is_page_fault_countdown(app.status_label->text()))
        << app.status_label->text().toStdString();
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_EQ(app.progress_label->text(), "进度：2 / 4");

    // The user starts by hand before the timer fires; the automatic start then does nothing.
    app.is_running_task = true;
    // Brings the buttons in line with the flag set by hand, which disables the start button; that
    // is what the automatic start meets when its timer fires.
    app._apply_controls();
    const std::string settings = harness.read_config();
    // Twice the delay of 200 ms, so the timer has fired by the end. As the run above is only a
    // flag, a worker could come from nowhere but the automatic start.
    run_events_for(400);
    EXPECT_FALSE(app.worker.has_value());
    EXPECT_TRUE(harness.messages.empty());
    EXPECT_EQ(harness.read_config(), settings);
}

struct AttentionCase {
    const char* name;
    gui::BatchRunner batch;
    // How often the window asks for the user's attention during and after the run.
    int asked;
};

// The window draws the eye of a user working in another program when the tool needs a person:
// a job completed, an error that waits for someone, the login page; not for a page fault, after
// which the job goes on by itself.
TEST(RunEnd, AsksForAttentionWhenTheToolNeedsAPerson) {
    // The way a batch ends decides what the controller sees: returning the output path is a
    // completion, ContinueFetchError is a page fault, and another exception, here a runtime_error,
    // is a failure shown in a box.
    const auto completes = [](const services::BatchOptions& options) {
        return options.output_path;
    };
    // The first status asks for the login and brings one request for attention, the second ends
    // that wait without one, and the completion adds another: 1 + 0 + 1 = 2.
    const auto asks_for_the_login = [](const services::BatchOptions& options) {
        options.status_callback("请先前往浏览器登录平台");
        options.status_callback("正在查询，请稍候...");
        return options.output_path;
    };
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not fit a runner that returns a string.
    const auto fails = [](const services::BatchOptions&) -> std::string {
        throw std::runtime_error("未找到 app-main 容器，无法继续查询");
    };
    const auto page_fault = [](const services::BatchOptions&) -> std::string {
        throw services::ContinueFetchError();
    };
    const AttentionCase cases[] = {
        {"completed", completes, 1},
        {"the login page, then completed", asks_for_the_login, 2},
        {"an error", fails, 1},
        {"a page fault", page_fault, 0},
    };
    for (const AttentionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the count of requests starts at zero.
        GuiHarness harness;
        // Ten minutes, far beyond the 20 seconds a case may take, so the automatic start after the
        // page fault cannot begin another run and add to the count.
        harness.auto_resume_delay_ms = 600000;
        harness.run_batch = c.batch;
        write_unfinished_job(harness, 4, 2, 2);
        gui::AnalyzerApp& app = harness.start();
        harness.when_modal_dialog_opens(
            [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
        app.start_btn->click();
        ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, 20000));
        EXPECT_EQ(harness.attention_requests, c.asked);
    }
}

// While a run waits for the login, the window asks for attention when the wait begins and
// again at its interval, until the status says the run is querying again.
TEST(RunEnd, AsksForAttentionAgainWhileTheLoginIsAwaited) {
    GuiHarness harness;
    harness.login_attention_interval_ms = 100;
    // Both flags are set by the test and polled by the batch on the worker's thread, hence atomic.
    // The batch holds references to them, which is why the test ends the run and waits for it
    // before it returns.
    std::atomic<bool> logged_in = false;
    std::atomic<bool> let_end = false;
    harness.run_batch = [&logged_in, &let_end](const services::BatchOptions& options) {
        options.status_callback("请先前往浏览器登录平台");
        while (!logged_in) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        options.status_callback("正在查询，请稍候...");
        while (!let_end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return options.output_path;
    };
    write_unfinished_job(harness, 4, 2, 2);
    gui::AnalyzerApp& app = harness.start();
    harness.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    app.start_btn->click();
    ASSERT_TRUE(wait_until([&] { return harness.attention_requests >= 4; }, 20000))
        << "the wait's first request and three reminders";
    logged_in = true;
    ASSERT_TRUE(
        wait_until([&] { return app.status_label->text() == "正在查询，请稍候..."; }, 20000));
    // Counted only once the status is seen to have changed, because a reminder may still come up
    // to that moment. The 350 ms that follow hold three intervals of 100 ms, enough for a timer
    // left running to show itself.
    const int after_the_login = harness.attention_requests;
    run_events_for(350);
    EXPECT_EQ(harness.attention_requests, after_the_login) << "no reminder once the login is back";
    let_end = true;
    ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, 20000));
}

// A batch that waits until the test lets it end, then ends as the script says for its run (1,
// 2, ...): completed, or with the error thrown.
class HeldBatch {
  public:
    explicit HeldBatch(std::vector<std::function<void()>> endings) : endings_(std::move(endings)) {}
    // The runner keeps a pointer to this object, so the HeldBatch has to outlive every run started
    // with it.
    gui::BatchRunner runner() {
        return [this](const services::BatchOptions& options) -> std::string {
            // The index counts from 0 while runs() gives the number of runs begun. With two
            // endings, runs() == 2 means that the second run has begun and will use endings_[1].
            const std::size_t run = runs_++;
            while (!let_end_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Cleared before the ending is called, since an ending that throws would skip anything
            // after it. One let_end() thus frees one run, and the next is held again.
            let_end_ = false;
            // A run beyond the end of the list, or one with an empty function, completes; an empty
            // list therefore makes every run complete.
            if (run < endings_.size() && endings_[run]) {
                endings_[run]();
            }
            return options.output_path;
        };
    }
    int runs() const { return runs_; }
    // May be called before the run has reached its wait: the flag stays set until a run takes it.
    // Two calls before that free only one run.
    void let_end() { let_end_ = true; }

  private:
    const std::vector<std::function<void()>> endings_;
    std::atomic<int> runs_ = 0;
    std::atomic<bool> let_end_ = false;
};

const auto kPageFault = [] { throw services::ContinueFetchError(); };
const auto kError = [] { throw std::runtime_error("未找到 app-main 容器，无法继续查询"); };

// The computer is kept awake from the start of a run to its end, and across the wait for the
// automatic start after a page fault: released when a run completes or fails (before its box
// waits for the user), and when the automatic start finds nothing to start.
TEST(RunEnd, KeepsTheComputerAwakeWhileARunGoesOnOrTheAutomaticStartIsPending) {
    // An ASSERT inside this lambda or the next leaves only the lambda, not the test, and needs it
    // to return void.
    const auto start_by_hand = [](GuiHarness& harness, gui::AnalyzerApp& app) {
        EXPECT_FALSE(app.keep_awake.has_value()) << "before the run";
        harness.when_modal_dialog_opens(
            [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
        app.start_btn->click();
        ASSERT_TRUE(app.is_running_task);
        EXPECT_TRUE(app.keep_awake.has_value()) << "in the run";
    };
    const auto end_run = [](HeldBatch& batch, gui::AnalyzerApp& app) {
        batch.let_end();
        ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, 5000));
    };
    {
        SCOPED_TRACE("completed");
        GuiHarness harness;
        HeldBatch batch({});
        harness.run_batch = batch.runner();
        write_unfinished_job(harness, 4, 2, 2);
        gui::AnalyzerApp& app = harness.start();
        start_by_hand(harness, app);
        end_run(batch, app);
        EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
        EXPECT_FALSE(app.keep_awake.has_value());
    }
    {
        SCOPED_TRACE("a page fault, then the automatic start's run fails");
        GuiHarness harness;
        harness.auto_resume_delay_ms = 300;
        HeldBatch batch({kPageFault, kError});
        harness.run_batch = batch.runner();
        write_unfinished_job(harness, 4, 2, 2);
        gui::AnalyzerApp& app = harness.start();
        start_by_hand(harness, app);
        end_run(batch, app);
        EXPECT_TRUE(is_page_fault_countdown(app.status_label->text()))
            << app.status_label->text().toStdString();
        EXPECT_TRUE(app.keep_awake.has_value()) << "while the automatic start is pending";
        // No dialog handler has been armed again: the automatic start has to reach its run without
        // asking for confirmation.
        ASSERT_TRUE(wait_until([&] { return batch.runs() == 2; }, 5000));
        EXPECT_TRUE(app.keep_awake.has_value()) << "in the automatic start's run";
        // Empty until the error box opens, so the check below tells a box that never came from one
        // under which the computer was still kept awake; both fail it.
        std::optional<bool> awake_under_the_box;
        harness.while_dialog_open = [&](const QString&) {
            awake_under_the_box = app.keep_awake.has_value();
        };
        end_run(batch, app);
        ASSERT_EQ(harness.messages.size(), 1u);
        EXPECT_EQ(harness.messages[0].title, "执行失败");
        EXPECT_EQ(awake_under_the_box, false);
        EXPECT_FALSE(app.keep_awake.has_value());
    }
    {
        SCOPED_TRACE("a page fault whose automatic start is refused");
        GuiHarness harness;
        harness.auto_resume_delay_ms = 300;
        HeldBatch batch({kPageFault});
        harness.run_batch = batch.runner();
        write_unfinished_job(harness, 4, 2, 2);
        gui::AnalyzerApp& app = harness.start();
        start_by_hand(harness, app);
        end_run(batch, app);
        EXPECT_TRUE(app.keep_awake.has_value()) << "while the automatic start is pending";
        // Disabled by hand so that the automatic start finds nothing it may start. The 600 ms
        // below are twice its delay, and runs() staying at 1 shows that it was refused.
        app.start_btn->setEnabled(false);
        run_events_for(600);
        EXPECT_EQ(batch.runs(), 1);
        EXPECT_FALSE(app.keep_awake.has_value());
    }
}

struct WaitForLoginCase {
    const char* settings;  // extra sections of the settings file
    bool waits;
};

// A run waits for the login as long as it takes, unless wait_for_login in section query
// says no: then it does not wait at all, as before the wait came.
TEST(RunStart, TheWaitForTheLoginFollowsTheSettingsFile) {
    // Key and value are read without regard to case. A missing, empty or unknown value such as
    // "sure" keeps the wait, so a slip in the file does not turn it off; among these cases 0, off
    // and False do.
    const WaitForLoginCase cases[] = {
        {"", true},
        {"[query]\nwait_for_login = 1\n\n", true},
        {"[query]\nWAIT_FOR_LOGIN = Yes\n\n", true},
        {"[query]\nwait_for_login = sure\n\n", true},
        {"[query]\nwait_for_login = \n\n", true},
        {"[query]\nwait_for_login = 0\n\n", false},
        {"[query]\nwait_for_login = off\n\n", false},
        {"[query]\nwait_for_login = False\n\n", false},
    };
    for (const WaitForLoginCase& c : cases) {
        SCOPED_TRACE(c.settings);
        GuiHarness harness;
        // Optional, so that a batch that was never called is not mistaken for one given a wait of
        // zero. The worker's thread writes it, and the test reads it only after the run has ended.
        std::optional<Wait::Duration> handed_over;
        harness.run_batch = [&handed_over](const services::BatchOptions& options) {
            handed_over = options.wait_for_login;
            return options.output_path;
        };
        write_unfinished_job(harness, 4, 2, 2, c.settings);
        gui::AnalyzerApp& app = harness.start();
        harness.when_modal_dialog_opens(
            [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
        app.start_btn->click();
        ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, 20000));
        EXPECT_EQ(handed_over, c.waits ? services::NO_LOGIN_WAIT_LIMIT : Wait::Duration::zero());
    }
}

// Other tests shorten this delay in the harness, so the program's own value is checked here.
TEST(RunEnd, ResumptionWaitsTenSecondsInTheProgram) {
    EXPECT_EQ(gui::production_services().auto_resume_delay_ms, 10000);
}

TEST(RunEnd, CompletionShowsDoneAndKeepsSaving) {
    GuiHarness harness;
    // Three of four are done and no progress is reported for the last one, so the count of 4 below
    // can come only from _on_complete.
    const UnfinishedJob job = write_unfinished_job(harness, 4, 3, 3);
    gui::AnalyzerApp& app = harness.start();
    app.is_running_task = true;
    app._on_complete();
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.estimate_label->text(), "预计完成：已完成");
    EXPECT_EQ(app.processed_count, 4);
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_FALSE(app.start_btn->isEnabled());
    EXPECT_TRUE(app.save_btn->isEnabled());
    EXPECT_TRUE(app.select_btn->isEnabled());
    const gui::IniDocument file = gui::read_settings_file(harness.config_path());
    EXPECT_EQ(file.value("paths", "processed_count"), "4");
    // The partial result stays on record after completion, which is what saving copies from.
    EXPECT_EQ(file.value("paths", "temp_result"), job.partial.toStdString());
}

// A settings file that cannot be written never holds a run up or leaves the window running:
// the status line names the failure.
TEST(RunEnd, UnwritableSettingsFileIsToldAndTheRunStillEnds) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 2, 2);
    gui::AnalyzerApp& app = harness.start();
    QFile::remove(harness.config_path());
    // A folder in the file's place makes writing fail for any user, whereas taking away the write
    // permission would not stop root.
    QDir().mkpath(harness.config_path());  // a folder where the file should be
    QFile::remove(job.workbook);
    harness.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    app.start_btn->click();
    EXPECT_TRUE(app.status_label->text().startsWith("设置文件出错："))
        << app.status_label->text().toStdString();
    ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, 20000));
    EXPECT_EQ(harness.messages.at(0).title, "执行失败");

    // The second half calls the handlers directly on the same controller: neither progress nor
    // completion may cover the settings failure with its own status text, and the run still has to
    // end.
    app.is_running_task = true;
    app.update_progress(3, 4);
    EXPECT_TRUE(app.status_label->text().startsWith("设置文件出错："));
    app._on_complete();
    EXPECT_FALSE(app.is_running_task);
    EXPECT_TRUE(app.status_label->text().startsWith("设置文件出错："));
    EXPECT_EQ(app.start_btn->text(), "已完成");
}

TEST(SaveResult, WithoutPartialResultWarns) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    app.save_result();
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].title, "无可保存结果");
    EXPECT_EQ(harness.messages[0].text, "当前没有可保存的结果文件。");
    // The refusal comes before the user is asked for a target.
    EXPECT_TRUE(harness.save_dialogs.empty());
}

TEST(SaveResult, CopiesOverAnExistingFileAndSaysSo) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 2, 2);
    gui::AnalyzerApp& app = harness.start();
    const QString target = harness.scratch("结果.xlsx");
    // The target exists beforehand because QFile::copy does not overwrite: a save that relied on
    // it alone would fail here.
    write_text_file(target, "old");
    harness.save_answers.push_back(target);
    app.save_btn->click();
    ASSERT_EQ(harness.save_dialogs.size(), 1u);
    EXPECT_EQ(harness.save_dialogs[0].title, "保存查询结果");
    EXPECT_EQ(harness.save_dialogs[0].default_suffix, "xlsx");
    EXPECT_EQ(harness.save_dialogs[0].filter, "Excel 文件 (*.xlsx)");
    // Built from the workbook's name without its extension: persons.xlsx gives
    // persons_result.xlsx.
    EXPECT_EQ(harness.save_dialogs[0].initial_name, "persons_result.xlsx");
    EXPECT_EQ(contents_of(target), contents_of(job.partial));
    EXPECT_EQ(app.status_label->text(), "已保存到：" + target);
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::information);
    EXPECT_EQ(harness.messages[0].title, "保存成功");
    EXPECT_EQ(harness.messages[0].text, "结果已保存。");
}

TEST(SaveResult, CancelledDialogDoesNothingAndNoFileProposesBareName) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 2, 2);
    // Removed before the start, so the controller comes up with no workbook but still with the
    // partial result. The proposed name then has nothing in front of _result.xlsx. No save answer
    // is queued, which stands for a cancelled dialog.
    QFile::remove(job.workbook);
    gui::AnalyzerApp& app = harness.start();
    const QString status = app.status_label->text();
    app.save_result();
    ASSERT_EQ(harness.save_dialogs.size(), 1u);
    EXPECT_EQ(harness.save_dialogs[0].initial_name, "_result.xlsx");
    EXPECT_TRUE(harness.messages.empty());
    EXPECT_EQ(app.status_label->text(), status);
    app.start_run();
    EXPECT_EQ(harness.messages.at(0).title, "缺少文件");
}

TEST(SaveResult, FailedCopyShowsErrorAndKeepsTheTarget) {
    GuiHarness harness;
    const UnfinishedJob job = write_unfinished_job(harness, 4, 2, 2);
    gui::AnalyzerApp& app = harness.start();
    const QByteArray partial = contents_of(job.partial);
    // The parent folder does not exist, so the copy cannot be created.
    harness.save_answers.push_back(harness.scratch("no such folder/结果.xlsx"));
    app.save_result();
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::error);
    EXPECT_EQ(harness.messages[0].title, "保存失败");
    EXPECT_TRUE(harness.messages[0].text.startsWith("无法保存文件："));
    // The box must give a reason after the fixed words. Only its presence is checked, because its
    // wording is not fixed by this test.
    EXPECT_GT(harness.messages[0].text.size(), QString("无法保存文件：").size());
    EXPECT_EQ(contents_of(job.partial), partial);
}

}  // namespace
}  // namespace tessel::test
