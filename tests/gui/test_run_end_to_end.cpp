// Whole jobs from the window: the controller offscreen, the engine driving Debian's Chromium
// with a window (on the virtual display that xvfb-run gives this program) on the portal stand-in
// without login, each test with its own browser port, profile and home folder.
// With TESSEL_GUI_SHOT_DIR set, the window is also drawn into PNG files there during and after
// a run, for looking at it.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <iostream>
#include <optional>

#include <csignal>

#include "app_gui/settings_file.hpp"
#include "gui_test_support.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "window_on_standin.hpp"

using namespace std::chrono_literals;

namespace tessel::test {
namespace {

constexpr int kRunTimeoutMs = 90000;
// These answers are pasted unquoted into a larger JSON object by window_with, so each has to be a
// complete JSON value.
constexpr const char* RESIDENT = R"({"kind": "resident", "name": "居民甲"})";
constexpr const char* EMPLOYEE = R"({"kind": "employee", "name": "职工乙"})";
constexpr const char* NOT_FOUND = R"({"kind": "unknown", "message": "查无此人"})";
// Two lookups the portal does not answer properly: no visible payment pane, and its busy
// message.
constexpr const char* NO_PANE = R"({"kind": "resident", "allPanesHidden": true})";
// Has the same kind as NOT_FOUND, so the message alone sets them apart: the summary test expects
// NOT_FOUND to count as 未查到 and this one as 查询失败.
constexpr const char* BUSY = R"({"kind": "unknown", "message": "服务繁忙，请稍后重试"})";

struct Person {
    std::string name;
    std::string id_number;  // empty: a person without an ID number
    std::string scenario;
};

// Keeps row order and drops nothing, so comparing the result with an expected list checks order,
// missing rows and duplicates at once.
std::vector<std::string> id_numbers(const std::vector<PersonRecord>& records) {
    std::vector<std::string> ids;
    for (const PersonRecord& record : records) {
        ids.push_back(field_of(record, field::id_number));
    }
    return ids;
}

// Does nothing unless the variable is set. The result of save is not checked, so a picture that
// can't be written does not fail a test.
void shoot(QWidget& window, const char* name) {
    const QByteArray folder = qgetenv("TESSEL_GUI_SHOT_DIR");
    if (!folder.isEmpty()) {
        window.grab().save(QString::fromUtf8(folder) + "/" + name);
    }
}

class RunEndToEnd : public WindowOnStandIn {
  protected:
    // Writes the person workbook, sets the scenarios and chooses the workbook in the window.
    gui::AnalyzerApp& window_with(const std::vector<Person>& persons) {
        std::vector<PersonRecord> rows;
        std::string scenario_map;
        for (const Person& person : persons) {
            rows.push_back({{field::full_name, person.name},
                            {field::id_number, person.id_number},
                            {field::mobile, "13800138000"}});
            // A person without an ID number gets a row in the workbook but no scenario, since
            // there is no key to file it under.
            if (!person.id_number.empty()) {
                // Adds one entry such as "110101199001010011": {"kind": "resident", ...}, with a
                // comma before it from the second entry on. With no ID numbers at all the map
                // stays empty and {} is sent.
                scenario_map += (scenario_map.empty() ? "" : ", ") + ("\"" + person.id_number) +
                                "\": " + person.scenario;
            }
        }
        standin_.control("scenarios", "{" + scenario_map + "}");
        const QString workbook = harness_.scratch("居民名单.xlsx");
        data::save_person_info(workbook.toStdString(), rows);
        // Queued before choose_file runs, because the file dialog's answer is taken from this
        // list.
        harness_.open_answers.push_back(workbook);
        gui::AnalyzerApp& app = harness_.start();
        harness_.window().show();
        app.choose_file();
        return app;
    }

    // The job has completed with a row for each of `ids`, in their order, each searched once.
    void expect_completed_with_each_once(gui::AnalyzerApp& app,
                                         const std::vector<std::string>& ids) {
        EXPECT_EQ(app.start_btn->text(), "已完成");
        EXPECT_EQ(id_numbers(data::load_result_records(app.temp_output_path->toStdString())), ids);
        for (const std::string& id : ids) {
            EXPECT_EQ(standin_.searches("payment", id), 1) << id;
        }
    }

    // Also returns true when a run stops at a page fault, because the flag falls then too. Callers
    // check the status or button text to tell the two ends apart.
    bool wait_for_end(gui::AnalyzerApp& app) {
        return wait_until([&] { return !app.is_running_task; }, kRunTimeoutMs);
    }
};

TEST_F(RunEndToEnd, ConfirmedJobCompletesAndItsSavedCopyEqualsThePartialResult) {
    const std::string first = "110101199001010011";
    const std::string second = "110101199001010022";
    gui::AnalyzerApp& app =
        window_with({{"甲", first, RESIDENT}, {"无证件", "", ""}, {"乙", second, EMPLOYEE}});
    press_confirmed(app, app.start_btn);
    EXPECT_EQ(app.status_label->text(), "正在查询，请稍候...");
    EXPECT_FALSE(app.select_btn->isEnabled());
    EXPECT_TRUE(app.mobile_entry->isReadOnly());
    // Waits for the first person to be done so that the picture shows a run with some progress.
    ASSERT_TRUE(wait_until([&] { return app.processed_count >= 1; }, kRunTimeoutMs));
    shoot(harness_.window(), "window-during-run.png");
    ASSERT_TRUE(wait_for_end(app));
    shoot(harness_.window(), "window-after-completion.png");

    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.estimate_label->text(), "预计完成：已完成");
    // The person without an ID number counts as processed, giving 3 of 3, although the result
    // below holds two rows.
    EXPECT_EQ(app.progress_label->text(), "进度：3 / 3");
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_FALSE(app.start_btn->isEnabled());
    EXPECT_TRUE(app.save_btn->isEnabled());
    EXPECT_TRUE(app.select_btn->isEnabled());
    EXPECT_EQ(gui::read_settings_file(harness_.config_path()).value("paths", "processed_count"),
              "3");
    EXPECT_EQ(standin_.searches("payment", first), 1);
    EXPECT_EQ(standin_.searches("payment", second), 1);
    const auto records = data::load_result_records(app.temp_output_path->toStdString());
    EXPECT_EQ(id_numbers(records), (std::vector<std::string>{first, second}));

    const QString target = harness_.scratch("结果.xlsx");
    harness_.save_answers.push_back(target);
    app.save_btn->click();
    // The suggested name comes from the input workbook: 居民名单.xlsx gives 居民名单_result.xlsx.
    EXPECT_EQ(harness_.save_dialogs.at(0).initial_name, "居民名单_result.xlsx");
    QFile saved(target);
    QFile partial(*app.temp_output_path);
    // Both opens are asserted because two files that failed to open would both read as empty and
    // compare equal.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_TRUE(partial.open(QIODevice::ReadOnly));
    // Compares bytes, not cells, so a workbook written anew with the same content could fail here.
    EXPECT_EQ(saved.readAll(), partial.readAll());
    EXPECT_EQ(harness_.messages.at(0).title, "保存成功");
}

// With the wait for the login turned off (wait_for_login=0), the login ends after two searches:
// the third is a page fault. Logged in again while the automatic start waits, the job
// continues by itself and every person is searched once, although persons without ID numbers
// come before the fault.
TEST_F(RunEndToEnd, PageFaultStartsTheJobAgainByItselfAndLooksEveryPersonUpOnce) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    harness_.auto_resume_delay_ms = 1500;
    gui::AnalyzerApp& app = window_with({{"无证件一", "", ""},
                                         {"甲", ids[0], RESIDENT},
                                         {"无证件二", "", ""},
                                         {"乙", ids[1], EMPLOYEE},
                                         {"丙", ids[2], RESIDENT},
                                         {"无证件三", "", ""},
                                         {"丁", ids[3], EMPLOYEE}});
    standin_.control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
    app.wait_for_login = false;
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_until([&] { return is_page_fault_countdown(app.status_label->text()); },
                           kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(app.processed_count, 4);
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_EQ(app.progress_label->text(), "进度：4 / 7");
    standin_.control("login", R"({"loggedIn": true})");
    int confirmations_asked = 0;
    harness_.when_modal_dialog_opens([&](QWidget& dialog) {
        ++confirmations_asked;
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });

    ASSERT_TRUE(wait_until(
        [&] { return !app.is_running_task && app.start_btn->text() == "已完成"; }, kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_EQ(confirmations_asked, 0);
    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    expect_completed_with_each_once(app, ids);
}

// The login runs out in the middle of the job: the window asks for the login and for the user's
// attention, and once the person has logged in, the job goes on by itself and completes, with
// nothing to press and every person searched once.
TEST_F(RunEndToEnd, ALoginThatRunsOutIsWaitedForAndTheJobGoesOnByItself) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    gui::AnalyzerApp& app = window_with({{"甲", ids[0], RESIDENT},
                                         {"乙", ids[1], EMPLOYEE},
                                         {"丙", ids[2], RESIDENT},
                                         {"丁", ids[3], EMPLOYEE}});
    standin_.control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_until([&] { return app.status_label->text() == "请先前往浏览器登录平台"; },
                           kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_TRUE(app.is_running_task);
    EXPECT_GE(harness_.attention_requests, 1);
    EXPECT_EQ(app.progress_label->text(), "进度：2 / 4");
    run_events_for(2000);
    EXPECT_TRUE(app.is_running_task);
    standin_.control("login", R"({"loggedIn": true})");
    int confirmations_asked = 0;
    harness_.when_modal_dialog_opens([&](QWidget& dialog) {
        ++confirmations_asked;
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });

    ASSERT_TRUE(wait_for_end(app)) << app.status_label->text().toStdString();
    EXPECT_EQ(confirmations_asked, 0);
    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    expect_completed_with_each_once(app, ids);
}

// The stop button, enabled only while the run goes on, ends a run that waits for the login
// within a moment as a stop: no box, the progress keeps the persons done, the status says the
// run was stopped and the start button offers to go on, which, once logged in, looks up the
// others, each once. How long the stop took is printed as "[stop latency]".
TEST_F(RunEndToEnd, TheStopButtonEndsARunThatWaitsForTheLogin) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    gui::AnalyzerApp& app = window_with({{"甲", ids[0], RESIDENT},
                                         {"乙", ids[1], EMPLOYEE},
                                         {"丙", ids[2], RESIDENT},
                                         {"丁", ids[3], EMPLOYEE}});
    standin_.control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
    EXPECT_FALSE(app.stop_btn->isEnabled());
    press_confirmed(app, app.start_btn);
    EXPECT_TRUE(app.stop_btn->isEnabled());
    ASSERT_TRUE(wait_until([&] { return app.status_label->text() == "请先前往浏览器登录平台"; },
                           kRunTimeoutMs))
        << app.status_label->text().toStdString();
    run_events_for(1000);

    const auto pressed = std::chrono::steady_clock::now();
    app.stop_btn->click();
    EXPECT_FALSE(app.stop_btn->isEnabled());
    ASSERT_TRUE(wait_for_end(app));
    const double latency =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    std::cout << "[stop latency] window in_the_login_wait " << static_cast<int>(latency * 1000)
              << " ms" << std::endl;
    EXPECT_LT(latency, 3.0);
    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询已停止");
    EXPECT_EQ(app.progress_label->text(), "进度：2 / 4");
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_FALSE(app.stop_btn->isEnabled());
    EXPECT_EQ(id_numbers(data::load_result_records(app.temp_output_path->toStdString())),
              (std::vector<std::string>{ids[0], ids[1]}));

    standin_.control("login", R"({"loggedIn": true})");
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_for_end(app));
    expect_completed_with_each_once(app, ids);
}

// Without the wait for the login, the login that runs out is a page fault, after which the
// automatic start counts down: the stop button calls it off. No run starts, also once its time
// has come; the progress keeps the persons done and the start button offers to go on.
TEST_F(RunEndToEnd, TheStopButtonCallsTheAutomaticStartOff) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033"};
    harness_.auto_resume_delay_ms = 3000;
    gui::AnalyzerApp& app =
        window_with({{"甲", ids[0], RESIDENT}, {"乙", ids[1], EMPLOYEE}, {"丙", ids[2], RESIDENT}});
    standin_.control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 2})");
    app.wait_for_login = false;
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_until([&] { return is_page_fault_countdown(app.status_label->text()); },
                           kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_FALSE(app.is_running_task);
    ASSERT_TRUE(app.stop_btn->isEnabled());

    app.stop_btn->click();
    EXPECT_EQ(app.status_label->text(), "查询已停止");
    EXPECT_FALSE(app.stop_btn->isEnabled());
    standin_.control("login", R"({"loggedIn": true})");
    run_events_for(harness_.auto_resume_delay_ms + 1500);
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(app.status_label->text(), "查询已停止");
    EXPECT_EQ(app.progress_label->text(), "进度：2 / 3");
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(standin_.searches("payment", ids[2]), 0);
}

// The browser's processes killed in the middle of a job, and the portal login gone with them:
// the window shows the page-fault status and starts again by itself, which starts a browser on
// the port and finds the login page: the status asks for the login and the window for the
// user's attention. Logged in, the job completes with every person once, bar the one under way
// at the kill.
TEST_F(RunEndToEnd, ABrowserKilledWithTheLoginIsStartedAgainAndAsksForTheLogin) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044"};
    harness_.auto_resume_delay_ms = 1500;
    // The browser started again may still be loading the portal at the first login check; the
    // second comes after the program's own wait.
    harness_.portal.timings.login_wait = 3s;
    gui::AnalyzerApp& app = window_with({{"甲", ids[0], RESIDENT},
                                         {"乙", ids[1], RESIDENT},
                                         {"丙", ids[2], RESIDENT},
                                         {"丁", ids[3], RESIDENT}});
    standin_.control("login", R"({"required": true, "loggedIn": true})");
    std::vector<QString> statuses;
    app.status_var.watch([&statuses](const QString& text) { statuses.push_back(text); });
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_until([&] { return app.processed_count >= 1; }, kRunTimeoutMs));
    const auto killed = static_cast<pid_t>(browser_->process_id());
    ::kill(-killed, SIGKILL);
    ::kill(killed, SIGKILL);
    standin_.control("login", R"({"loggedIn": false})");

    ASSERT_TRUE(wait_until([&] { return is_page_fault_countdown(app.status_label->text()); },
                           kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_TRUE(harness_.messages.empty());
    ASSERT_TRUE(wait_until([&] { return app.status_label->text() == "请先前往浏览器登录平台"; },
                           kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_TRUE(app.is_running_task);
    EXPECT_GE(harness_.attention_requests, 1);
    EXPECT_NE(crawler::get_browser(harness_.browser_port, false).process_id(), killed);
    standin_.control("login", R"({"loggedIn": true})");

    ASSERT_TRUE(wait_until(
        [&] { return !app.is_running_task && app.start_btn->text() == "已完成"; }, kRunTimeoutMs))
        << app.status_label->text().toStdString();
    EXPECT_TRUE(harness_.messages.empty());
    // Once a lookup went through after the login, the status no longer asks for it.
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], "正在查询，请稍候...");
    EXPECT_EQ(statuses.back(), "查询完成，可保存结果。");
    EXPECT_EQ(id_numbers(data::load_result_records(app.temp_output_path->toStdString())), ids);
    EXPECT_EQ(standin_.searches("payment", ids[0]), 1);
    int searched_again = 0;
    for (const std::string& id : ids) {
        searched_again += standin_.searches("payment", id) - 1;
    }
    EXPECT_LE(searched_again, 1) << "only the person under way at the kill";
}

TEST_F(RunEndToEnd, SavingAndClosingDuringARun) {
    const std::string first = "110101199001010011";
    const std::string slow = "110101199001010022";
    gui::AnalyzerApp& app = window_with(
        {{"甲", first, RESIDENT},
         {"乙", slow, R"({"responses": {"queryPsnBaseInfoByCertno": {"delayMs": 4000}}})"},
         {"丙", "110101199001010033", EMPLOYEE}});
    press_confirmed(app, app.start_btn);
    // The optional path is tested before the file, as the path may not be set yet when the wait
    // begins.
    ASSERT_TRUE(
        wait_until([&] { return app.temp_output_path && QFileInfo::exists(*app.temp_output_path); },
                   kRunTimeoutMs));
    ASSERT_TRUE(app.is_running_task);

    harness_.window().close();
    ASSERT_EQ(harness_.questions.size(), 1u);
    EXPECT_EQ(harness_.questions[0].title, "提示");
    EXPECT_EQ(harness_.questions[0].text, "查询正在运行，确认要直接退出程序吗？");
    EXPECT_EQ(harness_.immediate_exits, 0);
    // The question was answered with a refusal, so the window stays open and the run goes on.
    EXPECT_TRUE(harness_.window().isVisible());
    EXPECT_TRUE(app.is_running_task);

    const QString copy = harness_.scratch("中途.xlsx");
    harness_.save_answers.push_back(copy);
    app.save_result();
    EXPECT_EQ(harness_.messages.at(0).title, "保存成功");
    QProcess peer;
    // A separate reader, openpyxl, opens the copy to show that a save in the middle of a run
    // yields a complete workbook. Its cells count from 1, so cell(2, 2) is the second column of
    // the row below the header, the first person's ID number.
    peer.start(TESSEL_TEST_PYTHON, {"-c",
                                    "import sys, openpyxl\n"
                                    "sheet = openpyxl.load_workbook(sys.argv[1])['Sheet1']\n"
                                    "print(sheet.cell(2, 2).value)",
                                    copy});
    ASSERT_TRUE(peer.waitForFinished(30000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    EXPECT_EQ(peer.readAllStandardOutput().trimmed().toStdString(), first);

    ASSERT_TRUE(wait_for_end(app));
    EXPECT_EQ(app.start_btn->text(), "已完成");
    // One search for the slow person: neither the refused close nor the save made the run begin
    // again.
    EXPECT_EQ(standin_.searches("payment", slow), 1);
    harness_.window().close();
    // Still one question, the earlier one: with no run going on, the window closes without asking.
    EXPECT_EQ(harness_.questions.size(), 1u);
    EXPECT_FALSE(harness_.window().isVisible());
}

// The completed job shows what came out, the person without an ID number counted apart; the
// second pass looks the two failed persons up once more and changes only their rows, one in the
// middle of the sheet and one at its end.
TEST_F(RunEndToEnd, SummaryThenASecondPassReplacesOnlyTheFailedRows) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033", "110101199001010044",
                                          "110101199001010055"};
    gui::AnalyzerApp& app = window_with({{"甲", ids[0], RESIDENT},
                                         {"乙", ids[1], NO_PANE},
                                         {"无证件", "", ""},
                                         {"丙", ids[2], EMPLOYEE},
                                         {"丁", ids[3], NOT_FOUND},
                                         {"戊", ids[4], BUSY}});
    EXPECT_FALSE(app.retry_btn->isEnabled());
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_for_end(app));
    shoot(harness_.window(), "window-with-failed-persons.png");
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.summary_label->text(),
              "共查询 5 人：居民 1 人（已缴 2026 年 1 人，未缴 0 人），职工 1 人，未查到 1 人，"
              "查询失败 2 人；未查询 1 人：缺少身份证号 1 人");
    ASSERT_TRUE(app.retry_btn->isEnabled());
    const auto before = data::load_result_records(app.temp_output_path->toStdString());
    ASSERT_EQ(id_numbers(before), ids);

    standin_.control("scenarios", "{\"" + ids[1] + "\": " + RESIDENT + "}");
    press_confirmed(app, app.retry_btn);
    EXPECT_EQ(app.status_label->text(), "正在重查失败人员（共 2 人），请稍候...");
    ASSERT_TRUE(wait_for_end(app));

    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.summary_label->text(),
              "共查询 5 人：居民 2 人（已缴 2026 年 2 人，未缴 0 人），职工 1 人，未查到 1 人，"
              "查询失败 1 人；未查询 1 人：缺少身份证号 1 人");
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_TRUE(app.retry_btn->isEnabled());
    const std::vector<int> searched = {1, 2, 1, 1, 2};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(standin_.searches("payment", ids[i]), searched[i]) << ids[i];
    }
    const auto after = data::load_result_records(app.temp_output_path->toStdString());
    ASSERT_EQ(id_numbers(after), ids);
    for (std::size_t i : {0, 2, 3}) {
        EXPECT_EQ(after[i], before[i]) << ids[i];
    }
    EXPECT_EQ(field_of(after[1], field::insurance_type), "城乡居民基本医疗保险");
    EXPECT_EQ(field_of(after[1], field::remark), "");
    EXPECT_EQ(field_of(after[4], field::remark), "服务繁忙，请稍后重试");
}

// Without the wait for the login, the login ends with the first search of the second pass: a
// page fault. The program is closed before the automatic start and started again: the job is
// found unfinished, every row in its result, and 继续查询 looks exactly the persons still
// failed up.
TEST_F(RunEndToEnd, SecondPassCutShortByAPageFaultContinuesAfterARestart) {
    const std::vector<std::string> ids = {"110101199001010011", "110101199001010022",
                                          "110101199001010033"};
    harness_.auto_resume_delay_ms = 600000;
    gui::AnalyzerApp& app =
        window_with({{"甲", ids[0], RESIDENT}, {"乙", ids[1], NO_PANE}, {"丙", ids[2], NO_PANE}});
    press_confirmed(app, app.start_btn);
    ASSERT_TRUE(wait_for_end(app));
    ASSERT_TRUE(app.retry_btn->isEnabled());

    standin_.control("scenarios", "{\"" + ids[1] + "\": " + RESIDENT + ", \"" + ids[2] +
                                      "\": " + EMPLOYEE + "}");
    standin_.control("login", R"({"required": true, "loggedIn": true, "expireAfterSearches": 0})");
    app.wait_for_login = false;
    press_confirmed(app, app.retry_btn);
    ASSERT_TRUE(wait_until([&] { return is_page_fault_countdown(app.status_label->text()); },
                           kRunTimeoutMs))
        << app.status_label->text().toStdString();
    // The pass's count: the two persons it was to look up again are still to come.
    EXPECT_EQ(gui::read_settings_file(harness_.config_path()).value("paths", "processed_count"),
              "1");
    EXPECT_EQ(data::read_result_records(app.temp_output_path->toStdString()).size(), 3u);

    gui::AnalyzerApp& restarted = harness_.start();
    harness_.window().show();
    EXPECT_EQ(restarted.start_btn->text(), "继续查询");
    ASSERT_TRUE(restarted.start_btn->isEnabled());
    EXPECT_FALSE(restarted.retry_btn->isEnabled());
    EXPECT_EQ(restarted.progress_label->text(), "进度：1 / 3");

    standin_.control("login", R"({"loggedIn": true})");
    press_confirmed(restarted, restarted.start_btn);
    ASSERT_TRUE(wait_for_end(restarted));
    EXPECT_TRUE(harness_.messages.empty());
    EXPECT_EQ(standin_.searches("payment", ids[0]), 1);
    EXPECT_EQ(standin_.searches("payment", ids[1]), 2);
    EXPECT_EQ(standin_.searches("payment", ids[2]), 2);
    EXPECT_EQ(restarted.summary_label->text(),
              "共查询 3 人：居民 2 人（已缴 2026 年 2 人，未缴 0 人），职工 1 人，未查到 0 人，"
              "查询失败 0 人");
    EXPECT_FALSE(restarted.retry_btn->isEnabled());
}

}  // namespace
}  // namespace tessel::test
