// Progress reports and the time estimate: the duration text, which samples the estimate uses,
// and what every report changes in the window and the settings file.

#include <gtest/gtest.h>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <thread>

#include "app_gui/settings_file.hpp"
#include "gui_test_support.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/login_wait.hpp"

namespace tessel::test {
namespace {

// A length in seconds and the text it must give: seconds alone, minutes with seconds, or hours
// with minutes.
struct DurationCase {
    double seconds;
    const char* text;
};

TEST(FormatDuration, MatchesTheTable) {
    // 59.5 rounds to 60 yet keeps the seconds form, while 3599.5 rounds to 3600 and moves on to
    // hours. From an hour up the seconds are dropped: 7325 is 2 h 2 min 5 s and shows 2 h 2 min.
    const DurationCase cases[] = {
        {0.4, "0 秒"},           {59.4, "59 秒"},       {59.5, "60 秒"},
        {60, "1 分 0 秒"},       {125.6, "2 分 6 秒"},  {3599.4, "59 分 59 秒"},
        {3599.5, "1 小时 0 分"}, {7325, "2 小时 2 分"}, {90061, "25 小时 1 分"},
    };
    for (const DurationCase& c : cases) {
        EXPECT_EQ(gui::AnalyzerApp::_format_duration(c.seconds), QString::fromUtf8(c.text))
            << c.seconds;
    }
}

struct EstimateCase {
    const char* name;
    std::vector<double> samples;
    int done;
    int total;
    const char* estimate;
};

// The oldest sample comes first. count must be at least 1, as front() needs an element.
std::vector<double> samples_of(std::size_t count, double first, double value) {
    std::vector<double> samples(count, value);
    samples.front() = first;
    return samples;
}

// 21 samples: the first (1000) is dropped, the other 20 are used. 30 samples: the 20 newest
// (all 2.0) are used, not the older ones (100.0).
std::vector<double> newest_twenty_of_thirty() {
    std::vector<double> samples(10, 100.0);
    // resize keeps the ten old values and appends twenty of 2.0, so only a mean free of the old
    // ones gives 2.0 times 5 left, 10 s.
    samples.resize(30, 2.0);
    return samples;
}

TEST(UpdateEstimate, UsesTheNewestTwentySamplesAfterTheFirst) {
    // In the worked example 30 is dropped, the mean of 10, 12 and 8 is 10, and 6 left make 60 s.
    // Fewer than three done, or no sample after the first, gives "--". Done at or above the total
    // counts as completed even without samples.
    const EstimateCase cases[] = {
        {"worked example", {30.0, 10.0, 12.0, 8.0}, 4, 10, "1 分 0 秒"},
        {"done 1", {5, 5, 5}, 1, 10, "--"},
        {"done 2", {5, 5, 5}, 2, 10, "--"},
        {"one sample only", {5}, 3, 10, "--"},
        {"no sample", {}, 3, 10, "--"},
        {"21 samples drop the oldest", samples_of(21, 1000.0, 3.0), 5, 10, "15 秒"},
        {"30 samples use the newest 20", newest_twenty_of_thirty(), 5, 10, "10 秒"},
        {"done equals total", {}, 10, 10, "已完成"},
        {"done above total", {}, 12, 10, "已完成"},
    };
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    for (const EstimateCase& c : cases) {
        app.durations_all = c.samples;
        app.progress_total = c.total;
        app._update_estimate(c.done);
        EXPECT_EQ(app.estimate_var.get(), QString::fromUtf8(c.estimate)) << c.name;
        EXPECT_EQ(app.estimate_label->text(), "预计完成：" + QString::fromUtf8(c.estimate))
            << c.name;
    }
}

class ProgressReports : public ::testing::Test {
  protected:
    // Sets up the state of a run by hand, with no worker behind it. The answer is queued before
    // choose_file needs it. The partial result is only a path until a test writes the file.
    void SetUp() override {
        workbook_ = harness_.scratch("persons.xlsx");
        write_person_workbook(workbook_, 10);
        harness_.open_answers.push_back(workbook_);
        app().choose_file();
        partial_ = harness_.settings_folder() + "/tessel_result_1_abcdef.xlsx";
        app().temp_output_path = partial_;
        app().is_running_task = true;
    }

    gui::AnalyzerApp& app() { return harness_.start_once(); }

    // The clock moves before the report, so seconds is the gap that this report measures.
    void report_after(double seconds, int done, int total = 10) {
        harness_.advance_clock(seconds);
        app().update_progress(done, total);
    }

    GuiHarness harness_;
    QString workbook_;
    QString partial_;
};

TEST_F(ProgressReports, FreshRunFirstReportOnlyStartsTheClock) {
    report_after(7, 0);
    EXPECT_TRUE(app().durations_all.empty());
    EXPECT_EQ(app().progress_label->text(), "进度：0 / 10");
    EXPECT_EQ(app().estimate_label->text(), "预计完成：--");

    // The 7 s before the first report are no sample. The 30 s are kept as one, but with them in
    // the mean the estimate would be 40 / 3 times 7, about 93 s.
    report_after(30, 1);
    report_after(4, 2);
    report_after(6, 3);
    EXPECT_EQ(app().durations_all, (std::vector<double>{30, 4, 6}));
    EXPECT_EQ(app().estimate_var.get(), "35 秒");  // mean of 4 and 6, times 7 left
    EXPECT_EQ(app().progress_bar->value(), 3);
    EXPECT_EQ(app().progress_bar->maximum(), 10);
    EXPECT_EQ(app().processed_count, 3);
}

TEST_F(ProgressReports, ContinuedJobTimesItsFirstReportFromTheStart) {
    // The clock was started at 100 s and the report comes at 102, which makes a sample of 2 s. It
    // is the first and only one, so there is still no estimate.
    app().last_tick = 100.0;
    harness_.steady_time = std::chrono::steady_clock::time_point(std::chrono::seconds(102));
    app().update_progress(5, 10);
    EXPECT_EQ(app().durations_all, (std::vector<double>{2}));
    EXPECT_EQ(app().estimate_var.get(), "--");
}

TEST_F(ProgressReports, ReportWithoutClockOnlyStartsIt) {
    // The unset last_tick makes this report start the clock, not a count of 0: it already brings
    // 4.
    report_after(3, 4);
    EXPECT_TRUE(app().durations_all.empty());
    report_after(3, 5);
    EXPECT_EQ(app().durations_all, (std::vector<double>{3}));
}

TEST_F(ProgressReports, EveryReportWritesTheCountAndTheJob) {
    report_after(1, 0);
    report_after(1, 4);
    const gui::IniDocument file = gui::read_settings_file(harness_.config_path());
    EXPECT_EQ(file.value("paths", "processed_count"), "4");
    EXPECT_EQ(file.value("paths", "input_file"), workbook_.toStdString());
    EXPECT_EQ(file.value("paths", "temp_result"), partial_.toStdString());
}

TEST_F(ProgressReports, SaveButtonFollowsThePartialResultAndStartStaysDisabled) {
    report_after(1, 1);
    EXPECT_FALSE(app().save_btn->isEnabled());
    EXPECT_EQ(app().start_btn->text(), "查询中...");
    write_partial_result(partial_, 1);
    report_after(1, 2);
    EXPECT_TRUE(app().save_btn->isEnabled());
    EXPECT_EQ(app().start_btn->text(), "查询中...");
    EXPECT_FALSE(app().start_btn->isEnabled());
}

// The run has not ended yet: the button says so until its final event.
TEST_F(ProgressReports, LastReportShowsCompletedAtOnce) {
    report_after(1, 10);
    EXPECT_EQ(app().estimate_label->text(), "预计完成：已完成");
    EXPECT_EQ(app().start_btn->text(), "查询中...");
    EXPECT_FALSE(app().start_btn->isEnabled());
}

TEST_F(ProgressReports, TotalOfZeroShowsOneAsMaximum) {
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator, so an empty
    // total is shown as 1.
    report_after(1, 0, 0);
    EXPECT_EQ(app().progress_label->text(), "进度：0 / 1");
    EXPECT_EQ(app().progress_bar->maximum(), 1);
}

TEST_F(ProgressReports, ResetClearsSamplesAndEstimate) {
    report_after(1, 0);
    report_after(1, 3);
    report_after(1, 4);
    app()._reset_progress_ui(2);
    EXPECT_TRUE(app().durations_all.empty());
    EXPECT_FALSE(app().last_tick.has_value());
    EXPECT_EQ(app().progress_label->text(), "进度：2 / 10");
    EXPECT_EQ(app().estimate_label->text(), "预计完成：--");
    EXPECT_FALSE(app().start_btn->isEnabled());
}

// A run through the window whose batch only waits: it ends when the stop button asks, or with
// a page fault when the test says so; its answers are the progress reports the test makes.
class EstimateThroughInterruptions : public ::testing::Test {
  public:
    void SetUp() override {
        const QString workbook = harness_.scratch("persons.xlsx");
        write_person_workbook(workbook, 10);
        harness_.open_answers.push_back(workbook);
        harness_.auto_resume_delay_ms = 300;
        harness_.run_batch = [fault =
                                  fault_](const services::BatchOptions& options) -> std::string {
            while (!options.stop_checker()) {
                if (fault->exchange(false)) {
                    throw services::ContinueFetchError();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            throw services::InterruptedError();
        };
        app().choose_file();
    }

    void TearDown() override {
        if (app().is_running_task) {
            app().stop_btn->click();
            EXPECT_TRUE(wait_until([&] { return !app().is_running_task; }, kEndMs));
        }
    }

    gui::AnalyzerApp& app() { return harness_.start_once(); }

    // The partial result holds the persons answered before an interruption.
    void start() {
        app().start_run(true);
        ASSERT_TRUE(app().is_running_task);
        write_partial_result(*app().temp_output_path, 4);
    }

    void answer_after(double seconds, int done) {
        harness_.advance_clock(seconds);
        app().update_progress(done, 10);
    }

    QString estimate() { return app().estimate_var.get(); }

    static constexpr int kEndMs = 10000;
    GuiHarness harness_;
    std::shared_ptr<std::atomic<bool>> fault_ = std::make_shared<std::atomic<bool>>(false);
};

// Four answers 5 s apart give a figure; then the run waits for the login, is stopped, or ends
// with a page fault and counts down. Meanwhile, however long, the estimate gives no figure;
// the first answer after it brings one back, from the answers' own pace (5 s each, 5 left).
TEST_F(EstimateThroughInterruptions, NoFigureWhileNothingCanBeAnsweredAndOneWithTheNextAnswer) {
    struct InterruptionCase {
        const char* name;
        const char* during;
        const char* start_text;
        std::function<void(EstimateThroughInterruptions&)> interrupt;
        std::function<void(EstimateThroughInterruptions&)> resume;
        bool run_starts_again;
    };
    const InterruptionCase cases[] = {
        {"login wait", "等待登录", "等待登录...",
         [](EstimateThroughInterruptions& t) {
             t.app()._on_run_status(QString::fromUtf8(services::LOGIN_FIRST));
         },
         [](EstimateThroughInterruptions& t) {
             t.app()._on_run_status(QString::fromUtf8(services::QUERYING));
         },
         false},
        {"stop", "--", "继续查询",
         [](EstimateThroughInterruptions& t) {
             t.app().stop_btn->click();
             EXPECT_EQ(t.estimate(), "--") << "while the run stops";
             ASSERT_TRUE(wait_until([&] { return !t.app().is_running_task; }, kEndMs));
         },
         [](EstimateThroughInterruptions& t) { t.start(); }, true},
        {"countdown after a page fault", "--", "继续查询",
         [](EstimateThroughInterruptions& t) {
             t.fault_->store(true);
             ASSERT_TRUE(wait_until([&] { return !t.app().is_running_task; }, kEndMs));
             EXPECT_TRUE(
                 t.app().status_label->text().startsWith("页面异常（第 1 次），1 秒后自动重试"))
                 << t.app().status_label->text().toStdString();
         },
         [](EstimateThroughInterruptions& t) {
             ASSERT_TRUE(wait_until([&] { return t.app().is_running_task; }, kEndMs));
             EXPECT_EQ(t.estimate(), "--") << "started again, nothing answered yet";
         },
         true},
    };
    for (const InterruptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        start();
        answer_after(0, 0);
        for (int done = 1; done <= 4; ++done) {
            answer_after(5, done);
        }
        ASSERT_EQ(estimate(), "30 秒");

        c.interrupt(*this);
        EXPECT_EQ(estimate(), c.during);
        EXPECT_EQ(app().start_btn->text(), c.start_text);
        harness_.advance_clock(300);
        run_events_for(20);
        EXPECT_EQ(estimate(), c.during);

        c.resume(*this);
        EXPECT_EQ(estimate(), "--");
        if (c.run_starts_again) {
            answer_after(0, 4);  // the first report of a run: the count it starts from
        }
        answer_after(5, 5);
        EXPECT_EQ(estimate(), "25 秒");
    }
}

}  // namespace
}  // namespace tessel::test
