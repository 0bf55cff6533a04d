// What a completed job came out with, and the second pass over its failed persons, with a batch
// in place of the engine: it records what the window hands it, reports through the callbacks
// and writes the result it is told to, so that every step of the window can be watched.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <future>
#include <mutex>

#include "app_gui/settings_file.hpp"
#include "gui_test_support.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

namespace tessel::test {
namespace {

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

// A step that writes the result of a job of persons whose numbers in failed (from 1) failed.
BatchStandIn::Step writes_result(int persons, std::vector<int> failed) {
    return [persons, failed](const services::BatchOptions& options) {
        write_partial_result(QString::fromStdString(options.output_path), persons, failed);
    };
}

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
    app._set_running_state(true);
    EXPECT_FALSE(app.retry_btn->isEnabled());
    app.is_running_task = false;
    app._set_running_state(false);
    EXPECT_TRUE(app.retry_btn->isEnabled());

    app.update_required = true;
    app._apply_update_lock();
    EXPECT_FALSE(app.retry_btn->isEnabled());
    app.retry_failed();
    EXPECT_FALSE(app.is_running_task);
    app.update_required = false;
    app._apply_update_lock();
    EXPECT_TRUE(app.retry_btn->isEnabled());

    GuiHarness restarted;
    const UnfinishedJob broken = write_completed_job(restarted, 4, {3});
    write_text_file(broken.partial, "not a workbook");
    gui::AnalyzerApp& second = restarted.start();
    EXPECT_EQ(second.start_btn->text(), "已完成");
    EXPECT_FALSE(second.retry_btn->isEnabled());
    EXPECT_TRUE(second.summary_label->text().isEmpty());
}

// The pass hands the batch the records without the failed ones and a count of the whole
// sheet; while it runs, its reports move the bar and leave the job's count alone, so that a
// kill leaves a completed job whose still-failed persons the next pass takes up.
TEST(RetryRun, HandsTheRecordsWithoutTheFailedOnesAndKeepsTheJobCompleted) {
    GuiHarness harness;
    const UnfinishedJob job = write_completed_job(harness, 5, {2, 4});
    harness.write_config(harness.read_config() + "[query]\nparallel_tabs = 3\n\n");
    BatchStandIn batch(harness);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    batch.then([released](const services::BatchOptions& options) {
        options.progress_callback(2, 5);
        released.wait();
        write_partial_result(QString::fromStdString(options.output_path), 5, {4});
        options.progress_callback(5, 5);
    });
    gui::AnalyzerApp& app = harness.start();

    harness.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    app.retry_btn->click();
    EXPECT_FALSE(app.is_running_task);
    EXPECT_TRUE(batch.calls().empty());

    QString asked;
    confirm_next_dialog(harness, &asked);
    app.retry_btn->click();
    EXPECT_EQ(asked, kRetryQuestion.arg(2));
    ASSERT_TRUE(app.is_running_task);
    EXPECT_EQ(app.status_label->text(), "正在重查失败人员，请稍候...");
    EXPECT_FALSE(app.retry_btn->isEnabled());
    EXPECT_FALSE(app.start_btn->isEnabled());
    EXPECT_FALSE(app.select_btn->isEnabled());
    EXPECT_FALSE(app.search_checkbox->isEnabled());
    EXPECT_FALSE(app.parallel_spin->isEnabled());
    EXPECT_TRUE(app.save_btn->isEnabled());
    EXPECT_TRUE(app.summary_label->text().isEmpty());

    ASSERT_TRUE(
        wait_until([&] { return app.progress_label->text() == "进度：2 / 5"; }, kRunTimeoutMs));
    EXPECT_EQ(app.processed_count, 5);
    EXPECT_EQ(setting(harness, "paths", "processed_count"), "5");
    EXPECT_EQ(setting(harness, "paths", "temp_result"), job.partial.toStdString());
    release.set_value();
    ASSERT_TRUE(wait_for_end(app));

    const auto calls = batch.calls();
    ASSERT_EQ(calls.size(), 1u);
    const services::BatchOptions& handed = calls[0];
    EXPECT_EQ(ids_of(handed.processed_people), ids_at({1, 3, 5}));
    EXPECT_EQ(handed.processed_count, 5);
    EXPECT_EQ(handed.output_path, job.partial.toStdString());
    EXPECT_EQ(handed.temp_output_path, job.partial.toStdString());
    EXPECT_EQ(handed.input_path, job.workbook.toStdString());
    EXPECT_EQ(handed.parallel_tabs, 3);

    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_EQ(app.summary_label->text(),
              "共查询 5 人：居民 4 人（已缴 2026 年 0 人，未缴 4 人），职工 0 人，未查到 0 人，"
              "查询失败 1 人");
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_TRUE(app.retry_btn->isEnabled());
    EXPECT_EQ(setting(harness, "paths", "processed_count"), "5");
    EXPECT_TRUE(harness.messages.empty());
}

// A page fault in the pass: ten seconds later (here 200 ms) the pass goes on by itself, over
// the persons still failed, without asking.
TEST(RetryRun, PageFaultResumesThePassByItself) {
    GuiHarness harness;
    harness.auto_resume_delay_ms = 200;
    write_completed_job(harness, 5, {2, 4});
    BatchStandIn batch(harness);
    batch.then([](const services::BatchOptions& options) {
        write_partial_result(QString::fromStdString(options.output_path), 5, {4});
        throw services::ContinueFetchError();
    });
    batch.then(writes_result(5, {}));
    gui::AnalyzerApp& app = harness.start();
    confirm_next_dialog(harness);
    app.retry_btn->click();
    ASSERT_TRUE(wait_until(
        [&] { return app.status_label->text() == "检测到页面异常，10秒后将尝试自动继续..."; },
        kRunTimeoutMs));
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_FALSE(app.start_btn->isEnabled());
    EXPECT_TRUE(app.retry_btn->isEnabled());
    int asked = 0;
    harness.when_modal_dialog_opens([&](QWidget& dialog) {
        ++asked;
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });

    ASSERT_TRUE(wait_until([&] { return batch.calls().size() == 2 && !app.is_running_task; },
                           kRunTimeoutMs));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ids_of(batch.calls()[1].processed_people), ids_at({1, 2, 3, 5}));
    EXPECT_EQ(batch.calls()[1].processed_count, 5);
    EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
    EXPECT_FALSE(app.retry_btn->isEnabled());
    EXPECT_TRUE(harness.messages.empty());
}

// What a kill during a pass leaves (the job's count, the result with the persons retried so
// far in place), found again at the next start: the pass continues with the persons still
// failed. An error ends a pass the same way, without the restart.
TEST(RetryRun, InterruptedPassContinuesAfterARestartOrAnError) {
    GuiHarness harness;
    const UnfinishedJob job = write_completed_job(harness, 6, {1, 3, 6});
    write_partial_result(job.partial, 6, {3, 6});
    BatchStandIn batch(harness);
    batch.then([](const services::BatchOptions& options) {
        write_partial_result(QString::fromStdString(options.output_path), 6, {6});
        throw std::runtime_error("浏览器已关闭");
    });
    batch.then(writes_result(6, {}));
    gui::AnalyzerApp& app = harness.start();
    EXPECT_EQ(app.start_btn->text(), "已完成");
    ASSERT_TRUE(app.retry_btn->isEnabled());

    QString asked;
    confirm_next_dialog(harness, &asked);
    app.retry_btn->click();
    EXPECT_EQ(asked, kRetryQuestion.arg(2));
    ASSERT_TRUE(wait_for_end(app));
    EXPECT_EQ(harness.messages.at(0).text, "查询失败：浏览器已关闭");
    EXPECT_EQ(app.start_btn->text(), "已完成");
    EXPECT_TRUE(app.retry_btn->isEnabled());

    confirm_next_dialog(harness, &asked);
    app.retry_btn->click();
    EXPECT_EQ(asked, kRetryQuestion.arg(1));
    ASSERT_TRUE(wait_for_end(app));
    const auto calls = batch.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(ids_of(calls[0].processed_people), ids_at({1, 2, 4, 5}));
    EXPECT_EQ(ids_of(calls[1].processed_people), ids_at({1, 2, 3, 4, 5}));
    EXPECT_FALSE(app.retry_btn->isEnabled());
}

}  // namespace
}  // namespace tessel::test
