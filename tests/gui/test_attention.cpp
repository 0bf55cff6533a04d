// When the window asks for a person: the login wait, asked again once the user turns away from
// the window that was active when it asked; a page fault that has lasted 30 minutes with
// nothing answered, once, on a driven clock.

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "gui_test_support.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/login_wait.hpp"

namespace tessel::test {
namespace {

const QString kLoginFirst = QString::fromUtf8(services::LOGIN_FIRST);
const QString kQuerying = QString::fromUtf8(services::QUERYING);

// A window manager shows no request for the active window: the window asks at the wait's
// start, and again when the user turns to another window (the browser's login window), once.
TEST(LoginAttention, AskedAgainWhenTheActiveWindowIsLeft) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    QApplication::setActiveWindow(&harness.window());
    ASSERT_TRUE(harness.window().isActiveWindow());

    app.is_running_task = true;
    app._on_run_status(kLoginFirst);
    EXPECT_EQ(harness.attention_requests, 1);
    EXPECT_EQ(app.start_btn->text(), "等待登录...");

    QApplication::setActiveWindow(nullptr);
    run_events_for(20);
    EXPECT_EQ(harness.attention_requests, 2) << "turned to the login window";
    QApplication::setActiveWindow(&harness.window());
    QApplication::setActiveWindow(nullptr);
    run_events_for(20);
    EXPECT_EQ(harness.attention_requests, 2) << "once for each request";

    app._on_run_status(kQuerying);
    QApplication::setActiveWindow(&harness.window());
    app._on_run_status(kLoginFirst);
    app._on_run_status(kQuerying);
    const int after_the_wait = harness.attention_requests;
    QApplication::setActiveWindow(nullptr);
    run_events_for(20);
    EXPECT_EQ(harness.attention_requests, after_the_wait) << "the wait is over";
    app.is_running_task = false;
}

// Whatever the fault's source, the automatic starts or a tab's own retries within a run: the
// same fault with nothing answered for 30 minutes asks for a person once and says so, the
// starts go on; an answer ends it, and a later fault counts anew.
TEST(FaultAttention, OnceAfterThirtyMinutesWithNothingAnswered) {
    struct FaultSource {
        const char* name;
        void (*fault)(gui::AnalyzerApp& app);
    };
    const FaultSource sources[] = {
        {"automatic starts",
         [](gui::AnalyzerApp& app) {
             app.is_running_task = true;
             app._on_auto_resume(QString::fromUtf8(services::ContinueFetchError().what()));
         }},
        {"a tab's own retries",
         [](gui::AnalyzerApp& app) {
             app.is_running_task = true;
             app._on_run_status(QStringLiteral("页面异常（第 2 次），5 秒后重试：未找到查询按钮"));
         }},
    };
    for (const FaultSource& source : sources) {
        SCOPED_TRACE(source.name);
        GuiHarness harness;
        harness.auto_resume_delay_ms = 10 * 60 * 60 * 1000;
        write_unfinished_job(harness, 10, 2, 2);
        gui::AnalyzerApp& app = harness.start();
        const auto note_shown = [&] { return app.status_label->text().contains("已持续"); };

        source.fault(app);
        EXPECT_EQ(app.estimate_label->text(), "预计完成：--");
        harness.advance_clock(29 * 60);
        source.fault(app);
        EXPECT_EQ(harness.attention_requests, 0);
        EXPECT_FALSE(note_shown());
        harness.advance_clock(60);
        source.fault(app);
        EXPECT_EQ(harness.attention_requests, 1);
        EXPECT_TRUE(note_shown()) << app.status_label->text().toStdString();
        EXPECT_TRUE(app.status_label->text().contains("程序仍在自动重试"));
        harness.advance_clock(10 * 60);
        source.fault(app);
        EXPECT_EQ(harness.attention_requests, 1) << "asked once";
        EXPECT_TRUE(note_shown());

        app.update_progress(3, 10);
        harness.advance_clock(31 * 60);
        source.fault(app);
        EXPECT_EQ(harness.attention_requests, 1) << "an answer ended the fault";
        EXPECT_FALSE(note_shown());
        app.is_running_task = false;
    }
}

// The automatic starts count the faults since the last answer.
TEST(FaultAttention, TheCountdownCountsTheFaultsSinceTheLastAnswer) {
    GuiHarness harness;
    harness.auto_resume_delay_ms = 10 * 60 * 60 * 1000;
    write_unfinished_job(harness, 10, 2, 2);
    gui::AnalyzerApp& app = harness.start();
    const auto fault = [&](const QString& reason) {
        app.is_running_task = true;
        app._on_auto_resume(reason);
        return app.status_label->text();
    };
    const QString generic = QString::fromUtf8(services::ContinueFetchError().what());
    EXPECT_EQ(fault(generic), "页面异常（第 1 次），36000 秒后自动重试");
    EXPECT_EQ(fault("未找到查询按钮"), "页面异常（第 2 次），36000 秒后自动重试：未找到查询按钮");
    EXPECT_EQ(fault(generic + "：未找到查询按钮"),
              "页面异常（第 3 次），36000 秒后自动重试：未找到查询按钮");
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    EXPECT_TRUE(app.stop_btn->isEnabled());
    app.update_progress(3, 10);
    EXPECT_EQ(fault(generic), "页面异常（第 1 次），36000 秒后自动重试");
    app.stop_btn->click();
    EXPECT_EQ(app.status_label->text(), "查询已停止");
    EXPECT_EQ(app.estimate_label->text(), "预计完成：--");
}

}  // namespace
}  // namespace tessel::test
