// What a completed job came out with, and the second pass over its failed persons, with a batch
// in place of the engine: it records what the window hands it, reports through the callbacks
// and writes the result it is told to, so that every step of the window can be watched. Then
// the engine's own batch over a scripted portal: the pass, and a page fault in one of several
// tabs.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <future>
#include <mutex>

#include "app_gui/settings_file.hpp"
#include "gui_test_support.hpp"
#include "support/scripted_portal.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

using namespace std::chrono_literals;

namespace tessel::test {
namespace {

using services::testing::ScriptedPortal;

constexpr int kRunTimeoutMs = 20000;
const QString kRetryQuestion = "检测到 %1 人查询失败，是否重新查询？";

// The ID numbers the person workbooks of the harness hold, by position from 1.
std::string id_of(int position) {
    return "110101199001" + std::to_string(100000 + position);
}

std::vector<std::string> ids_of(const std::vector<PersonRecord>& records) {
    std::vector<std::string> ids;
    for (const PersonRecord& record : records) {
        ids.push_back(field_of(record, field::id_number));
    }
    return ids;
}

std::vector<std::string> ids_at(const std::vector<int>& positions) {
    std::vector<std::string> ids;
    for (int position : positions) {
        ids.push_back(id_of(position));
    }
    return ids;
}

// Stands in for the engine. Each call is recorded, then runs the step given for it (the last
// step serves every further call).
class BatchStandIn {
  public:
    using Step = std::function<void(const services::BatchOptions& options)>;

    explicit BatchStandIn(GuiHarness& harness) {
        harness.run_batch = [this](const services::BatchOptions& options) {
            Step step;
            {
                const std::lock_guard<std::mutex> hold(lock_);
                calls_.push_back(options);
                step = steps_.at(std::min(calls_.size(), steps_.size()) - 1);
            }
            step(options);
            return options.output_path;
        };
    }

    void then(Step step) { steps_.push_back(std::move(step)); }

    std::vector<services::BatchOptions> calls() {
        const std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

  private:
    std::mutex lock_;
    std::vector<services::BatchOptions> calls_;
    std::vector<Step> steps_;
};

void confirm_next_dialog(GuiHarness& harness, QString* asked = nullptr) {
    harness.when_modal_dialog_opens([asked](QWidget& dialog) {
        if (asked) {
            *asked = dialog.findChild<QLabel*>()->text();
        }
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
}

bool wait_for_end(gui::AnalyzerApp& app) {
    return wait_until([&] { return !app.is_running_task; }, kRunTimeoutMs);
}

// The window with a workbook of persons chosen.
gui::AnalyzerApp& window_with_workbook(GuiHarness& harness, int persons) {
    const QString workbook = harness.scratch("persons.xlsx");
    write_person_workbook(workbook, persons);
    harness.open_answers.push_back(workbook);
    gui::AnalyzerApp& app = harness.start();
    app.choose_file();
    return app;
}

TEST(ResultSummary, CompletedRunShowsItUnderTheCompletionText) {
    GuiHarness harness;
    BatchStandIn batch(harness);
    batch.then([](const services::BatchOptions& options) {
        options.progress_callback(5, 5);
        data::save_person_info(
            options.output_path,
            {{{field::id_number, id_of(1)},
              {field::insurance_type, "城乡居民基本医疗保险"},
              {field::payment_date, "2026-01-05 10:22:31"}},
             {{field::id_number, id_of(2)},
              {field::insurance_type, "城乡居民基本医疗保险"},
              {field::payment_date, "2024-12-20 09:00:00"}},
             {{field::id_number, id_of(3)}, {field::insurance_type, "职工基本医疗保险"}},
             {{field::id_number, id_of(4)}, {field::remark, "未查询到该人员的参保信息"}},
             {{field::id_number, id_of(5)}, {field::remark, FAILED_REMARK}}});
    });
    gui::AnalyzerApp& app = window_with_workbook(harness, 5);
    app.parallel_spin->setValue(2);
    EXPECT_FALSE(app.summary_label->isVisibleTo(&harness.window()));

    confirm_next_dialog(harness);
    app.start_btn->click();
    ASSERT_TRUE(app.is_running_task);
    EXPECT_FALSE(app.parallel_spin->isEnabled());
    ASSERT_TRUE(wait_for_end(app));

    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.summary_label->text(),
              "共查询 5 人：居民 2 人（已缴 2026 年 1 人，未缴 1 人），职工 1 人，未查到 1 人，"
              "查询失败 1 人");
    EXPECT_TRUE(app.summary_label->isVisibleTo(&harness.window()));
    EXPECT_TRUE(app.parallel_spin->isEnabled());
    EXPECT_TRUE(app.retry_btn->isEnabled());
    ASSERT_EQ(batch.calls().size(), 1u);
    EXPECT_EQ(batch.calls()[0].parallel_tabs, 2);

    // The summary belongs to that job: choosing the next workbook takes it away.
    harness.yes_no_answers.push_back(true);
    harness.open_answers.push_back(harness.scratch("persons.xlsx"));
    app.choose_file();
    EXPECT_TRUE(app.summary_label->text().isEmpty());
    EXPECT_FALSE(app.summary_label->isVisibleTo(&harness.window()));
    EXPECT_FALSE(app.retry_btn->isEnabled());
}

TEST(ResultSummary, ResultThatCannotBeReadShowsNone) {
    GuiHarness harness;
    BatchStandIn batch(harness);
    batch.then([](const services::BatchOptions& options) {
        write_text_file(QString::fromStdString(options.output_path), "not a workbook");
    });
    gui::AnalyzerApp& app = window_with_workbook(harness, 2);
    confirm_next_dialog(harness);
    app.start_btn->click();
    ASSERT_TRUE(wait_for_end(app));
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_TRUE(app.summary_label->text().isEmpty());
    EXPECT_FALSE(app.retry_btn->isEnabled());
}

struct RestoredJobCase {
    const char* name;
    int persons;
    int records;
    int count;
    std::vector<int> failed;
    bool retry_enabled;
    QString summary;
};

// The job at start-up, as the settings file and the disk leave it.
TEST(RetryButton, FollowsTheRestoredJob) {
    const RestoredJobCase cases[] = {
        {"completed with failed persons",
         5,
         5,
         5,
         {2, 4},
         true,
         "共查询 5 人：居民 3 人（已缴 2026 年 0 人，未缴 3 人），职工 0 人，未查到 0 人，"
         "查询失败 2 人"},
        {"completed without failed persons",
         3,
         3,
         3,
         {},
         false,
         "共查询 3 人：居民 3 人（已缴 2026 年 0 人，未缴 3 人），职工 0 人，未查到 0 人，"
         "查询失败 0 人"},
        {"unfinished with a failed person", 5, 3, 3, {2}, false, ""},
        {"count ahead of the records", 5, 4, 5, {2}, false, ""},
        // A pass over the failed persons cut short: rows for every person, a count short of
        // the sheet. The job is unfinished, to be continued.
        {"pass cut short", 5, 5, 4, {2}, false, ""},
    };
    for (const RestoredJobCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuiHarness harness;
        const UnfinishedJob job = write_unfinished_job(harness, c.persons, c.records, c.count);
        write_partial_result(job.partial, c.records, c.failed);
        gui::AnalyzerApp& app = harness.start();
        EXPECT_EQ(app.retry_btn->isEnabled(), c.retry_enabled);
        EXPECT_EQ(app.summary_label->text(), c.summary);
    }
    GuiHarness without_job;
    EXPECT_FALSE(without_job.start().retry_btn->isEnabled());
}

TEST(RetryButton, DisabledWhileRunningUnderTheLockAndForAnUnreadableResult) {
    GuiHarness harness;
    write_completed_job(harness, 4, {3});
    gui::AnalyzerApp& app = harness.start();
    ASSERT_TRUE(app.retry_btn->isEnabled());

    app.is_running_task = true;
    app._apply_controls();
    EXPECT_FALSE(app.retry_btn->isEnabled());
    app.is_running_task = false;
    app._apply_controls();
    EXPECT_TRUE(app.retry_btn->isEnabled());

    app.update_required = true;
    app._apply_controls();
    EXPECT_FALSE(app.retry_btn->isEnabled());
    app.retry_failed();
    EXPECT_FALSE(app.is_running_task);
    app.update_required = false;
    app._apply_controls();
    EXPECT_TRUE(app.retry_btn->isEnabled());

    GuiHarness restarted;
    const UnfinishedJob broken = write_completed_job(restarted, 4, {3});
    write_text_file(broken.partial, "not a workbook");
    gui::AnalyzerApp& second = restarted.start();
    EXPECT_EQ(second.start_btn->text(), "已完成");
    EXPECT_FALSE(second.retry_btn->isEnabled());
    EXPECT_TRUE(second.summary_label->text().isEmpty());
}

// A job of the engine's own batch over a scripted portal in the window: the persons of
// write_person_workbook, residents but for those scripted otherwise.
class ScriptedJob {
  public:
    ScriptedJob(GuiHarness& harness, int persons) : harness_(harness), persons_(persons) {
        harness.portal.timings.min_person_pause = 0s;
        harness.portal.timings.max_person_pause = 0s;
        harness.run_batch = [this](const services::BatchOptions& options) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                calls_.push_back(options);
            }
            return portal.run(options);
        };
        for (int position = 1; position <= persons; ++position) {
            portal.answer(id_of(position),
                          ScriptedPortal::resident("居民" + std::to_string(position)));
        }
    }

    // Runs the job to its end in the window, from 开始查询: a completed job.
    gui::AnalyzerApp& completed() {
        gui::AnalyzerApp& app = window_with_workbook(harness_, persons_);
        confirm_next_dialog(harness_);
        app.start_btn->click();
        EXPECT_TRUE(wait_for_end(app));
        return app;
    }

    std::vector<PersonRecord> result(gui::AnalyzerApp& app) const {
        return data::read_result_records(app.temp_output_path->toStdString());
    }

    std::vector<services::BatchOptions> calls() {
        const std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    ScriptedPortal portal;

  private:
    GuiHarness& harness_;
    int persons_;
    std::mutex lock_;
    std::vector<services::BatchOptions> calls_;
};

std::vector<std::string> remarks(const std::vector<PersonRecord>& records) {
    std::vector<std::string> values;
    for (const PersonRecord& record : records) {
        values.push_back(field_of(record, field::remark));
    }
    return values;
}

// The pass hands the batch every row of the completed job and asks it to look the failed
// persons up again; while it runs, the result holds every row, the failed ones not yet looked
// up again still in place, and the job's count follows the pass.
TEST(RetryRun, KeepsEveryRowWhileThePassRuns) {
    GuiHarness harness;
    harness.write_config("[query]\nparallel_tabs = 3\n\n");
    ScriptedJob job(harness, 5);
    job.portal.answer(id_of(2), ScriptedPortal::busy());
    job.portal.answer(id_of(4), ScriptedPortal::busy());
    gui::AnalyzerApp& app = job.completed();
    ASSERT_TRUE(app.retry_btn->isEnabled());
    const auto completed = job.result(app);

    harness.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    app.retry_btn->click();
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(job.calls().size(), 1u);

    std::promise<void> release;
    ScriptedPortal::Answer held = ScriptedPortal::resident("居民4");
    held.release = release.get_future().share();
    job.portal.answer(id_of(2), ScriptedPortal::resident("居民2"));
    job.portal.answer(id_of(4), held);
    QString asked;
    confirm_next_dialog(harness, &asked);
    app.retry_btn->click();
    EXPECT_EQ(asked, kRetryQuestion.arg(2));
    ASSERT_TRUE(app.is_running_task);
    EXPECT_EQ(app.status_label->text(), "正在重查失败人员（共 2 人），请稍候...");
    EXPECT_EQ(app.progress_label->text(), "重查进度：0 / 2（全部：0 / 5）");
    EXPECT_EQ(app.start_btn->text(), "重查中...");
    EXPECT_FALSE(app.retry_btn->isEnabled());
    EXPECT_FALSE(app.start_btn->isEnabled());
    EXPECT_FALSE(app.parallel_spin->isEnabled());
    EXPECT_TRUE(app.summary_label->text().isEmpty());

    // The pass counts its own persons; the engine's "querying" after its first answer does
    // not turn it into a plain query.
    ASSERT_TRUE(wait_until(
        [&] {
            return app.progress_label->text() == "重查进度：1 / 2（全部：4 / 5）" &&
                   services::count_failed(job.result(app)) == 1;
        },
        kRunTimeoutMs))
        << app.progress_label->text().toStdString();
    EXPECT_EQ(app.status_label->text(), "正在重查失败人员（共 2 人），请稍候...");
    EXPECT_EQ(app.progress_bar->value(), 1);
    EXPECT_EQ(app.progress_bar->maximum(), 2);
    EXPECT_EQ(setting(harness, "paths", "processed_count"), "4");
    const auto during = job.result(app);
    EXPECT_EQ(ids_of(during), ids_at({1, 2, 3, 4, 5}));
    EXPECT_EQ(remarks(during),
              remarks({completed[0], {}, completed[2], completed[3], completed[4]}));
    release.set_value();
    ASSERT_TRUE(wait_for_end(app));

    const auto calls = job.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].retry_failed);
    EXPECT_EQ(ids_of(calls[1].processed_people), ids_at({1, 2, 3, 4, 5}));
    EXPECT_EQ(calls[1].parallel_tabs, 3);
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.summary_label->text(),
              "共查询 5 人：居民 5 人（已缴 2026 年 5 人，未缴 0 人），职工 0 人，未查到 0 人，"
              "查询失败 0 人");
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_FALSE(app.retry_btn->isEnabled());
    EXPECT_EQ(setting(harness, "paths", "processed_count"), "5");
    for (int position : {1, 3, 5}) {
        EXPECT_EQ(job.portal.searches(id_of(position)), 1) << position;
    }
    EXPECT_EQ(job.portal.searches(id_of(2)), 2);
    EXPECT_EQ(job.portal.searches(id_of(4)), 2);
    EXPECT_TRUE(harness.messages.empty());
}

// A page fault in the pass: the result keeps the rows of the persons not yet looked up again,
// the job shows 继续查询, and ten seconds later (here 200 ms) the pass goes on by itself with
// exactly the persons still failed, without asking.
TEST(RetryRun, PageFaultContinuesThePassByItself) {
    GuiHarness harness;
    harness.auto_resume_delay_ms = 200;
    ScriptedJob job(harness, 5);
    job.portal.answer(id_of(2), ScriptedPortal::busy());
    job.portal.answer(id_of(4), ScriptedPortal::busy());
    gui::AnalyzerApp& app = job.completed();

    job.portal.answer(id_of(2), ScriptedPortal::resident("居民2"));
    job.portal.answer(id_of(4), {ScriptedPortal::page_fault(), ScriptedPortal::resident("居民4")});
    int asked = 0;
    confirm_next_dialog(harness);
    app.retry_btn->click();
    ASSERT_TRUE(wait_until([&] { return is_page_fault_countdown(app.status_label->text()); },
                           kRunTimeoutMs));
    EXPECT_EQ(ids_of(job.result(app)), ids_at({1, 2, 3, 4, 5}));
    EXPECT_EQ(services::count_failed(job.result(app)), 1u);
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    harness.when_modal_dialog_opens([&](QWidget& dialog) {
        ++asked;
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });

    ASSERT_TRUE(
        wait_until([&] { return job.calls().size() == 3 && !app.is_running_task; }, kRunTimeoutMs));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(services::count_failed(job.result(app)), 0u);
    EXPECT_EQ(ids_of(job.result(app)), ids_at({1, 2, 3, 4, 5}));
    EXPECT_EQ(job.portal.searches(id_of(2)), 2);
    EXPECT_EQ(job.portal.searches(id_of(4)), 3);
    EXPECT_EQ(job.portal.searches(id_of(5)), 1);
    EXPECT_FALSE(app.retry_btn->isEnabled());
    EXPECT_TRUE(harness.messages.empty());
}

// A page fault in one of three tabs whose fresh tab finds the login gone: the batch ends with
// the page fault, the window shows it and starts the job again by itself, and the job completes
// with every row once, the faulted person looked up again and nobody else.
TEST(PageFaultInOneTab, ALoginGoneInTheFreshTabEndsTheRunAndTheWindowStartsAgain) {
    GuiHarness harness;
    harness.auto_resume_delay_ms = 200;
    harness.write_config("[query]\nparallel_tabs = 3\n\n");
    ScriptedJob job(harness, 6);
    services::testing::Gate started([&job] { return job.portal.total_searches() >= 3; });
    services::testing::Gate refused([&job] { return job.portal.refused_reopens() > 0; });
    for (int position = 1; position <= 6; ++position) {
        ScriptedPortal::Answer held = ScriptedPortal::resident("居民" + std::to_string(position));
        held.release = refused.opened();
        job.portal.answer(id_of(position), held);
    }
    ScriptedPortal::Answer fault = ScriptedPortal::page_fault();
    fault.release = started.opened();
    job.portal.answer(id_of(3), {fault, ScriptedPortal::resident("居民3")});
    job.portal.end_login_for_new_tabs();

    gui::AnalyzerApp& app = window_with_workbook(harness, 6);
    confirm_next_dialog(harness);
    app.start_btn->click();
    ASSERT_TRUE(wait_until([&] { return is_page_fault_countdown(app.status_label->text()); },
                           kRunTimeoutMs));
    EXPECT_EQ(app.start_btn->text(), "继续查询");
    ASSERT_TRUE(
        wait_until([&] { return job.calls().size() == 2 && !app.is_running_task; }, kRunTimeoutMs));

    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(ids_of(job.result(app)), ids_at({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(job.portal.searches(id_of(3)), 2);
    for (int position : {1, 2, 4, 5, 6}) {
        EXPECT_EQ(job.portal.searches(id_of(position)), 1) << position;
    }
    EXPECT_EQ(job.portal.refused_reopens(), 1);
    EXPECT_TRUE(harness.messages.empty());
}

struct CutPassCase {
    const char* name;
    ScriptedPortal::Answer cut;
    bool restart;
    const char* error_box;
};

// A pass cut short by a page fault with the program ended before its automatic start, or by
// an error: the window (started again, or as it is) offers 继续查询 with the job's count, and
// continuing looks up exactly the persons still failed.
TEST(RetryRun, CutPassContinuesWithContinueQuery) {
    ScriptedPortal::Answer broken_page;
    broken_page.error = "页面结构异常，未找到人员信息的输入框";
    const CutPassCase cases[] = {
        {"page fault, then a restart", ScriptedPortal::page_fault(), true, nullptr},
        {"an error", broken_page, false, "查询失败：页面结构异常，未找到人员信息的输入框"},
    };
    for (const CutPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuiHarness harness;
        harness.auto_resume_delay_ms = 600000;
        ScriptedJob job(harness, 6);
        for (int position : {1, 3, 6}) {
            job.portal.answer(id_of(position), ScriptedPortal::busy());
        }
        gui::AnalyzerApp* app = &job.completed();
        for (int position : {1, 3, 6}) {
            job.portal.answer(id_of(position), ScriptedPortal::employee("职工"));
        }
        job.portal.answer(id_of(3), {c.cut, ScriptedPortal::employee("职工")});
        confirm_next_dialog(harness);
        app->retry_btn->click();
        ASSERT_TRUE(wait_for_end(*app));
        if (c.error_box) {
            ASSERT_EQ(harness.messages.size(), 1u);
            EXPECT_EQ(harness.messages[0].text, c.error_box);
        }
        if (c.restart) {
            app = &harness.start();
        }
        EXPECT_EQ(app->start_btn->text(), "继续查询");
        EXPECT_TRUE(app->start_btn->isEnabled());
        EXPECT_FALSE(app->retry_btn->isEnabled());
        if (c.restart) {
            EXPECT_EQ(app->progress_label->text(), "进度：4 / 6");
        }
        EXPECT_EQ(ids_of(job.result(*app)), ids_at({1, 2, 3, 4, 5, 6}));

        confirm_next_dialog(harness);
        app->start_btn->click();
        ASSERT_TRUE(wait_for_end(*app));
        EXPECT_EQ(app->start_btn->text(), "已完成");
        const auto result = job.result(*app);
        EXPECT_EQ(ids_of(result), ids_at({1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(services::count_failed(result), 0u);
        EXPECT_EQ(job.portal.searches(id_of(1)), 2);
        EXPECT_EQ(job.portal.searches(id_of(3)), 3);
        EXPECT_EQ(job.portal.searches(id_of(6)), 2);
        EXPECT_EQ(job.portal.searches(id_of(2)), 1);
    }
}

}  // namespace
}  // namespace tessel::test
