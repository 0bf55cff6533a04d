// The window's controls as one rule of its state: the rule's table, and the real window taken
// through its states by the controller's own operations.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <array>

#include "app_gui/window_controls.hpp"
#include "gui_test_support.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/login_wait.hpp"

namespace tessel::test {
namespace {

using gui::JobPhase;

// Checks which controls are enabled, and what the start button says, at two levels. The first test
// feeds hand-made facts to controls_for and compares the outcome with a table; the second drives a
// real window into its states through a GuiHarness and reads the widgets. Both reduce the controls
// to an array of seven flags, which enabled_of fills from the rule's result and enabled_in from
// the window, so rows of the two tables can be compared. The array carries no names, so the order
// of the flags must stay the same in both helpers and in every row.
struct ControlsCase {
    const char* name;
    gui::WindowFacts facts;
    const char* start_text;
    // start, stop, retry, save, select, options, mobile
    std::array<bool, 7> enabled;
};

std::array<bool, 7> enabled_of(const gui::ControlStates& c) {
    return {c.start, c.stop, c.retry, c.save, c.select, c.options, c.mobile_editable};
}

TEST(ControlsFor, OneRowPerState) {
    const gui::WindowFacts partial{.result_file = true, .persons_done = true};
    // Takes the facts by value, so partial stays as it is and each row gets its own changed copy.
    const auto with = [](gui::WindowFacts facts, JobPhase phase, bool locked = false) {
        facts.phase = phase;
        facts.update_locked = locked;
        return facts;
    };
    // This and retry_pass each add one flag to a row below: the failure turns the third flag from
    // 0 to 1, while the retry pass changes just the text and leaves the running flags as they are.
    gui::WindowFacts completed_failed = with(partial, JobPhase::completed);
    completed_failed.failed_in_result = true;
    gui::WindowFacts retry_pass = with(partial, JobPhase::running);
    retry_pass.retry_pass = true;
    // Rows are meant to be read in pairs. Under the lock, start, retry, save and select go to 0
    // while stop, options and mobile keep their value: countdown {1,1,0,1,1,1,1} becomes
    // {0,1,0,0,0,1,1}.
    const ControlsCase cases[] = {
        {"idle, new job", {}, "开始查询", {1, 0, 0, 0, 1, 1, 1}},
        {"idle, a result file but nobody done",
         {.result_file = true},
         "开始查询",
         {1, 0, 0, 1, 1, 1, 1}},
        {"idle, partial result", partial, "继续查询", {1, 0, 0, 1, 1, 1, 1}},
        {"running", with(partial, JobPhase::running), "查询中...", {0, 1, 0, 1, 0, 0, 0}},
        {"running, no result file yet",
         with({}, JobPhase::running),
         "查询中...",
         {0, 1, 0, 0, 0, 0, 0}},
        {"pass over the failed", retry_pass, "重查中...", {0, 1, 0, 1, 0, 0, 0}},
        {"login wait", with(partial, JobPhase::login_wait), "等待登录...", {0, 1, 0, 1, 0, 0, 0}},
        {"stopping", with(partial, JobPhase::stopping), "正在停止...", {0, 0, 0, 1, 0, 0, 0}},
        {"countdown", with(partial, JobPhase::countdown), "继续查询", {1, 1, 0, 1, 1, 1, 1}},
        {"completed without failures",
         with(partial, JobPhase::completed),
         "已完成",
         {0, 0, 0, 1, 1, 1, 1}},
        {"completed with failures", completed_failed, "已完成", {0, 0, 1, 1, 1, 1, 1}},
        {"completed, its result gone",
         with({.persons_done = true}, JobPhase::completed),
         "已完成",
         {0, 0, 0, 0, 1, 1, 1}},
        {"locked, idle", with(partial, JobPhase::idle, true), "继续查询", {0, 0, 0, 0, 0, 1, 1}},
        {"locked, running",
         with(partial, JobPhase::running, true),
         "查询中...",
         {0, 1, 0, 0, 0, 0, 0}},
        {"locked, countdown",
         with(partial, JobPhase::countdown, true),
         "继续查询",
         {0, 1, 0, 0, 0, 1, 1}},
        {"locked, completed with failures",
         [&] {
             // Starts from completed_failed, so the only reason left for retry to be 0 is the
             // lock; the unlocked row has 1 there.
             gui::WindowFacts f = completed_failed;
             f.update_locked = true;
             return f;
         }(),
         "已完成",
         {0, 0, 0, 0, 0, 1, 1}},
    };
    for (const ControlsCase& c : cases) {
        // A failed EXPECT does not end the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        const gui::ControlStates controls = gui::controls_for(c.facts);
        EXPECT_EQ(controls.start_text.toStdString(), c.start_text);
        EXPECT_EQ(enabled_of(controls), c.enabled);
    }
}

// The last: whether a click on the mobile field starts an edit.
std::array<bool, 7> enabled_in(gui::AnalyzerApp& app) {
    // This call changes the window: where editing is allowed the field is left in edit mode. It
    // has to come before mobile_editing is read, and callers should check everything else first.
    app.edit_mobile();
    return {app.start_btn->isEnabled(),  app.stop_btn->isEnabled(),
            app.retry_btn->isEnabled(),  app.save_btn->isEnabled(),
            app.select_btn->isEnabled(), app.search_checkbox->isEnabled(),
            app.mobile_editing};
}

// The window, brought into each state by the operations that bring it there, shows what the
// rule says; the options come back after a run under the upgrade lock.
TEST(WindowControls, TheWindowFollowsTheRuleInEveryState) {
    struct WindowCase {
        const char* name;
        // Plain function pointers, so the lambdas in the table must not capture. setup runs before
        // the window exists and prepares what it restores; enter runs on the started window.
        void (*setup)(GuiHarness& harness);
        void (*enter)(gui::AnalyzerApp& app);
        const char* start_text;
        std::array<bool, 7> enabled;
    };
    const auto unfinished = [](GuiHarness& h) { write_unfinished_job(h, 5, 2, 2); };
    const auto completed_failed = [](GuiHarness& h) { write_completed_job(h, 5, {3}); };
    const WindowCase cases[] = {
        {"restored unfinished job",
         unfinished,
         [](gui::AnalyzerApp&) {},
         "继续查询",
         {1, 0, 0, 1, 1, 1, 1}},
        {"restored completed job with a failure",
         completed_failed,
         [](gui::AnalyzerApp&) {},
         "已完成",
         {0, 0, 1, 1, 1, 1, 1}},
        {"login wait",
         unfinished,
         [](gui::AnalyzerApp& app) {
             // No run is started: the flag is set by hand and the handler gets the text a run
             // would report.
             app.is_running_task = true;
             app._on_run_status(QString::fromUtf8(services::LOGIN_FIRST));
         },
         "等待登录...",
         {0, 1, 0, 1, 0, 0, 0}},
        {"countdown",
         unfinished,
         [](gui::AnalyzerApp& app) {
             app.is_running_task = true;
             app._on_auto_resume(QString());
         },
         "继续查询",
         {1, 1, 0, 1, 1, 1, 1}},
        {"a run under the lock, ended",
         unfinished,
         [](gui::AnalyzerApp& app) {
             // The order matters: the running state first switches the options off, the lock then
             // arrives during the run, and only the end of the run may bring the options back.
             app.is_running_task = true;
             app._apply_controls();
             app._handle_update_required(std::nullopt);
             app.is_running_task = false;
             app._on_stopped();
         },
         "继续查询",
         {0, 0, 0, 0, 0, 1, 1}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuiHarness harness;
        // Ten hours, 36,000,000 ms, so the countdown cannot run out while its row is checked.
        harness.auto_resume_delay_ms = 10 * 60 * 60 * 1000;
        c.setup(harness);
        gui::AnalyzerApp& app = harness.start();
        c.enter(app);
        EXPECT_EQ(app.start_btn->text().toStdString(), c.start_text);
        // The spin box has no flag of its own in the array; it has to follow the checkbox in every
        // state.
        EXPECT_EQ(app.parallel_spin->isEnabled(), app.search_checkbox->isEnabled());
        EXPECT_EQ(enabled_in(app), c.enabled);
        app.is_running_task = false;
    }
}

}  // namespace
}  // namespace tessel::test
