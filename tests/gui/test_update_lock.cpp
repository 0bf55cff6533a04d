// The update check in the window: the upgrade lock and its lifting, the update dialog and when
// it shows, the boxes of a manual check, the silence of an automatic one, against the
// vendor-service stand-in.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "app_gui/update/update_dialog.hpp"
#include "gui_test_support.hpp"
#include "vendor_standin.hpp"

namespace tessel::test {
namespace {

using nlohmann::json;

const QString kDefaultUpdateStatus = QStringLiteral("检测到新版本，请升级后再使用。");

// Handles events between tries, without which timers and network replies in this thread would not
// move on. The condition is tested before the time, so one that becomes true in the last slice
// still counts.
bool wait_until(const std::function<bool()>& condition, int milliseconds = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class UpdateLock : public ::testing::Test {
  protected:
    // Starts the window with the stand-in answering the automatic check in the given mode and
    // waits until its outcome has been applied.
    gui::AnalyzerApp& start(const std::string& mode, const json& reply = json::object()) {
        // The mode has to be set before the window starts, because the automatic check goes out at
        // the start.
        vendor.set_mode(mode, reply);
        harness.update_server_url = QString::fromStdString(vendor.origin());
        gui::AnalyzerApp& app = harness.start();
        harness.window().resize(910, 740);
        harness.window().show();
        settle_next_check();
        return app;
    }

    // Waits until the next version check has been answered and its outcome applied.
    void settle_next_check() {
        // A running total for the whole test, not a count per call: after the start, the first
        // button press waits for request 2. A check sent without this call would let a later wait
        // end too early.
        ++checks_;
        ASSERT_TRUE(vendor.wait_for_requests("/version/check", checks_));
        // The request's arrival says nothing about the reply, so events run a little longer for
        // the window to receive and apply it.
        run_events_for(400);
    }

    void press_update_button() {
        harness.app().update_btn->click();
        settle_next_check();
    }

    void check_automatically() {
        // The argument false marks the check as automatic, the kind that shows no warning boxes.
        harness.app().check_updates(false);
        settle_next_check();
    }

    // The update dialogs that are open, oldest first.
    std::vector<gui::UpdateDialog*> dialogs() {
        std::vector<gui::UpdateDialog*> open;
        // Finds dialogs by existence, not visibility: one that was closed drops out when it is
        // deleted, which is why the tests run events after pressing a dialog's button.
        for (QDialog* dialog : harness.window().findChildren<QDialog*>(
                 QStringLiteral("update_dialog"), Qt::FindDirectChildrenOnly)) {
            open.push_back(dynamic_cast<gui::UpdateDialog*>(dialog));
        }
        return open;
    }

    // Suits a window with no run and no completed job, where the start button is enabled even
    // before a workbook is chosen. Tests with other jobs check the buttons one by one. The update
    // and site buttons have to work in both states, since they are the way out of the lock.
    void expect_locked(bool locked) {
        gui::AnalyzerApp& app = harness.app();
        EXPECT_EQ(app.update_required, locked);
        EXPECT_EQ(app.start_btn->isEnabled(), !locked);
        EXPECT_EQ(app.select_btn->isEnabled(), !locked);
        EXPECT_TRUE(app.update_btn->isEnabled());
        EXPECT_TRUE(app.site_btn->isEnabled());
    }

    // Declared before the harness and so destroyed after it: the service outlives the window that
    // calls it.
    VendorStandIn vendor;
    GuiHarness harness;

  private:
    std::size_t checks_ = 0;
};

TEST_F(UpdateLock, AutomaticUpdateLocksAndShowsTheDialog) {
    gui::AnalyzerApp& app = start("update-required");
    expect_locked(true);
    EXPECT_FALSE(app.save_btn->isEnabled());
    EXPECT_TRUE(app.mobile_entry->isReadOnly());
    // The lock covers the mobile number but leaves this box usable.
    EXPECT_TRUE(app.search_checkbox->isEnabled());
    EXPECT_EQ(app.status_var.get(), "发现新版本 0.2.0，请升级后再使用");
    EXPECT_EQ(app.update_info.value("latest_version").toString(), "0.2.0");
    EXPECT_TRUE(harness.messages.empty());

    ASSERT_EQ(dialogs().size(), 1u);
    gui::UpdateDialog* dialog = dialogs().front();
    EXPECT_EQ(dialog->windowTitle(), "发现新版本");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->version_label->text(), "检测到最新版本：0.2.0");
    EXPECT_EQ(dialog->changelog_view->toPlainText(), "1. 查询速度提升\n2. 修复结果表格式问题");
    EXPECT_TRUE(dialog->changelog_view->isReadOnly());
    EXPECT_EQ(dialog->download_btn->text(), "前往官网下载");
    EXPECT_EQ(dialog->later_btn->text(), "稍后");
    EXPECT_LT(dialog->download_btn->x(), dialog->later_btn->x());

    const QPoint origin = harness.window().mapToGlobal(QPoint(0, 0));
    // Centred on the window, but not starting left of it or above it. In a window 910 wide, a
    // dialog of 500 starts at (910 - 500) / 2 = 205, and one of 1000 would give -45, which becomes
    // 0.
    EXPECT_EQ(dialog->x(),
              origin.x() + std::max((harness.window().width() - dialog->width()) / 2, 0));
    EXPECT_EQ(dialog->y(),
              origin.y() + std::max((harness.window().height() - dialog->height()) / 2, 0));
}

TEST_F(UpdateLock, DialogAtMostOnceForAutomaticChecksAndEveryTimeForManualOnes) {
    gui::AnalyzerApp& app = start("update-required");
    ASSERT_EQ(dialogs().size(), 1u);
    dialogs().front()->later_btn->click();
    run_events_for(50);
    EXPECT_TRUE(dialogs().empty());

    // The dialog was already shown, so this automatic check brings none, yet the lock stays.
    check_automatically();
    EXPECT_TRUE(dialogs().empty());
    EXPECT_TRUE(app.update_required);

    press_update_button();
    EXPECT_EQ(dialogs().size(), 1u);
    // The first dialog is still open, so the second joins it. The button can be pressed in spite
    // of the modal dialog because click() is called from code.
    press_update_button();
    EXPECT_EQ(dialogs().size(), 2u);
    EXPECT_TRUE(harness.messages.empty());
}

TEST_F(UpdateLock, ManualCheckShowsTheDialogAfterASilentStart) {
    gui::AnalyzerApp& app = start("up-to-date");
    expect_locked(false);
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(app.status_var.get(), "等待选择数据文件");

    vendor.set_mode("update-required");
    press_update_button();
    expect_locked(true);
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_TRUE(app._update_dialog_shown);

    // The manual check counted as having shown the dialog, so the automatic one after it adds
    // none.
    check_automatically();
    EXPECT_EQ(dialogs().size(), 1u);
}

TEST_F(UpdateLock, UpToDateLiftsTheLockWithStatusOnlyWhenManual) {
    gui::AnalyzerApp& app = start("update-required");
    expect_locked(true);

    vendor.set_mode("up-to-date");
    check_automatically();
    expect_locked(false);
    EXPECT_TRUE(app.update_info.isEmpty());
    // An automatic check lifts the lock but leaves the old status text; the manual one further
    // down replaces it.
    EXPECT_EQ(app.status_var.get(), "发现新版本 0.2.0，请升级后再使用");

    vendor.set_mode("update-required");
    check_automatically();
    expect_locked(true);

    // With a null message the status falls back to the window's own text.
    vendor.set_mode("up-to-date", {{"update", nullptr}, {"message", nullptr}});
    press_update_button();
    expect_locked(false);
    EXPECT_EQ(app.status_var.get(), "当前已是最新版本。");
    EXPECT_TRUE(harness.messages.empty());
}

TEST_F(UpdateLock, LiftedLockRestoresSaveAndStartFromTheJob) {
    // Written before the start, so that the window finds the job when it opens.
    write_unfinished_job(harness, 3, 3, 3);
    gui::AnalyzerApp& app = start("update-required");
    EXPECT_FALSE(app.save_btn->isEnabled());
    EXPECT_FALSE(app.start_btn->isEnabled());

    vendor.set_mode("up-to-date");
    press_update_button();
    // Lifting the lock gives back what the job allows, not every button: saving is possible, while
    // starting stays off because nothing is left to query.
    EXPECT_TRUE(app.save_btn->isEnabled());
    EXPECT_TRUE(app.select_btn->isEnabled());
    EXPECT_FALSE(app.start_btn->isEnabled()) << "the job is completed";
    EXPECT_EQ(app.start_btn->text(), "已完成");
}

TEST_F(UpdateLock, ManualFailuresWarnAndLeaveTheLockAsItWas) {
    struct Case {
        std::string mode;
        json reply;
        QString text;  // the warning's text, or its beginning when it ends in "："
    };
    // The warning takes the service's message if there is one, otherwise the HTTP status. An
    // answer that is an array counts as a failure even with status 200. The unreadable answer
    // gives a fixed beginning followed by a detail that is not compared.
    const Case cases[] = {
        {"error-json", json::object(), "服务暂时不可用，请稍后再试"},
        {"error-json", {{"message", nullptr}}, "HTTP 500"},
        {"error-text", json::object(), "更新检测失败："},
        {"json-array", json::object(), "HTTP 200"},
    };
    gui::AnalyzerApp& app = start("update-required");
    const QString status = app.status_var.get();
    for (const Case& c : cases) {
        vendor.set_mode(c.mode, c.reply);
        // Cleared so that the one message found below belongs to this case.
        harness.messages.clear();
        press_update_button();
        ASSERT_EQ(harness.messages.size(), 1u) << c.mode;
        EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::warning);
        EXPECT_EQ(harness.messages[0].title, "检查更新失败");
        if (c.text.endsWith(QStringLiteral("："))) {
            EXPECT_TRUE(harness.messages[0].text.startsWith(c.text)) << c.mode;
            // Something has to follow the colon, so that the warning says what went wrong.
            EXPECT_GT(harness.messages[0].text.size(), c.text.size()) << c.mode;
        } else {
            EXPECT_EQ(harness.messages[0].text, c.text) << c.mode;
        }
        expect_locked(true);
        EXPECT_EQ(app.status_var.get(), status);
    }
}

TEST_F(UpdateLock, ManualCheckWithoutServiceWarns) {
    harness.update_server_url = QStringLiteral("http://127.0.0.1:1");
    gui::AnalyzerApp& app = harness.start();
    run_events_for(300);
    app.update_btn->click();
    ASSERT_TRUE(wait_until([&] { return !harness.messages.empty(); }));
    EXPECT_EQ(harness.messages[0].title, "检查更新失败");
    EXPECT_TRUE(harness.messages[0].text.startsWith("更新检测失败："));
    expect_locked(false);
}

TEST_F(UpdateLock, FailedAutomaticCheckIsSilentAndUnlocked) {
    for (const std::string mode : {"error-json", "error-text", "json-array"}) {
        // Each mode gets a newly started window, while the request total goes on counting across
        // them.
        gui::AnalyzerApp& app = start(mode);
        EXPECT_TRUE(harness.messages.empty()) << mode;
        EXPECT_TRUE(dialogs().empty()) << mode;
        EXPECT_EQ(app.status_var.get(), "等待选择数据文件") << mode;
        expect_locked(false);
        vendor.set_mode("up-to-date");
    }
}

TEST_F(UpdateLock, StatusAndDialogWithoutOptionalFields) {
    gui::AnalyzerApp& app =
        start("update-required",
              {{"message", nullptr}, {"changelog", nullptr}, {"latest_version", nullptr}});
    EXPECT_EQ(app.status_var.get(), kDefaultUpdateStatus);
    ASSERT_EQ(dialogs().size(), 1u);
    // A null version leaves the label with its beginning alone, and a null changelog gets a
    // substitute text.
    EXPECT_EQ(dialogs().front()->version_label->text(), "检测到最新版本：");
    EXPECT_EQ(dialogs().front()->changelog_view->toPlainText(), "请前往官网查看更新内容。");

    // Empty strings are handled like null: the status is the default text again.
    vendor.set_mode("update-required", {{"message", ""}, {"changelog", ""}});
    press_update_button();
    EXPECT_EQ(app.status_var.get(), kDefaultUpdateStatus);
    ASSERT_EQ(dialogs().size(), 2u);
}

TEST_F(UpdateLock, DownloadButtonOpensOnlyWebAddresses) {
    struct Case {
        json download_url;
        QString opened;  // empty: nothing opened
    };
    const Case cases[] = {
        {"https://vendor.example/download/tessel-0.2.0.exe",
         "https://vendor.example/download/tessel-0.2.0.exe"},
        {"http://vendor.example/d?v=0.2.0", "http://vendor.example/d?v=0.2.0"},
        {"file:///etc/passwd", ""},
        {"/usr/bin/xterm", ""},
        {"javascript:alert(1)", ""},
        {"smb://vendor.example/share/setup.exe", ""},
        {"https://", ""},
        {"", ""},
        {nullptr, ""},
    };
    gui::AnalyzerApp& app = start("up-to-date");
    for (const Case& c : cases) {
        vendor.set_mode("update-required", {{"download_url", c.download_url}});
        harness.opened_urls.clear();
        press_update_button();
        ASSERT_EQ(dialogs().size(), 1u) << c.download_url.dump();
        dialogs().front()->download_btn->click();
        run_events_for(50);
        // The dialog closes on the press even when the address was refused.
        EXPECT_TRUE(dialogs().empty()) << c.download_url.dump();
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(harness.opened_urls.empty()) << c.download_url.dump();
        } else {
            ASSERT_EQ(harness.opened_urls.size(), 1u) << c.download_url.dump();
            EXPECT_EQ(harness.opened_urls[0].toString(), c.opened);
        }
        vendor.set_mode("up-to-date");
        // Lifts the lock again, so that the next case starts from an unlocked window without
        // dialogs.
        check_automatically();
        (void)app;
    }
}

TEST_F(UpdateLock, LockDuringARunLetsItEndAndThenHolds) {
    QDir().mkpath(harness.settings_folder());
    const QString partial = harness.settings_folder() + "/tessel_result_1700000000_abcdef.xlsx";
    write_partial_result(partial, 2);
    gui::AnalyzerApp& app = start("up-to-date");
    app.person_count = 5;
    app.processed_count = 2;
    app.temp_output_path = partial;
    app.is_running_task = true;
    app._apply_controls();
    EXPECT_FALSE(app.start_btn->isEnabled());

    vendor.set_mode("update-required");
    check_automatically();
    EXPECT_TRUE(app.is_running_task) << "the run goes on";
    EXPECT_FALSE(app.start_btn->isEnabled());
    EXPECT_FALSE(app.select_btn->isEnabled());
    EXPECT_TRUE(app.update_btn->isEnabled());

    // Saving stays locked through the run's progress reports and after its end, and a pending
    // automatic resumption then finds the start button disabled.
    app.update_progress(3, 5);
    EXPECT_FALSE(app.save_btn->isEnabled());
    app.is_running_task = false;
    app._apply_controls();
    expect_locked(true);
    EXPECT_FALSE(app.save_btn->isEnabled());
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    app.start_run(true);
    EXPECT_FALSE(app.is_running_task);
    EXPECT_FALSE(app.worker.has_value());
    EXPECT_TRUE(harness.messages.empty());
}

}  // namespace
}  // namespace tessel::test
