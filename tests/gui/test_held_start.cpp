// The automatic start after a page fault that comes due while a dialog waits for the user: it
// is held and runs, through the start tests, once the last dialog has closed; it never runs
// twice or beside a run, and the window never stays on the page-fault status without one.
//
// The batch is the engine's own over a scripted portal, which ends the first run on a page
// fault when the test lets it come. The dialogs of the harness let the event loop run while
// they are open, as real ones do.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <future>
#include <mutex>

#include "gui_test_support.hpp"
#include "support/scripted_portal.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

using namespace std::chrono_literals;

namespace tessel::test {
namespace {

using services::testing::ScriptedPortal;

constexpr int kResumeDelayMs = 100;
constexpr int kBoundMs = 20000;
const QString kCompletedStatus = "查询完成，可保存结果。";
const QString kConfirmationTitle = "确认开始查询";
const QString kSaveFailedTitle = "保存失败";
const QString kReadFailedTitle = "读取失败";

// The engine's own batch over a scripted portal. In the first `page_faults` calls every search
// ends in a page fault, which waits to be let through (fault_arrives); later calls find every
// person.
class CountingBatch {
  public:
    CountingBatch(GuiHarness& harness, int page_faults) : state_(std::make_shared<State>()) {
        state_->page_faults = page_faults;
        state_->fault_gate = state_->fault_release.get_future().share();
        harness.portal.timings.min_person_pause = 0s;
        harness.portal.timings.max_person_pause = 0s;
        harness.run_batch = [state = state_](const services::BatchOptions& options) {
            return state->run(options);
        };
    }
    // A page fault still held back is let through, so that no worker waits for ever.
    ~CountingBatch() { fault_arrives(); }
    CountingBatch(const CountingBatch&) = delete;
    CountingBatch& operator=(const CountingBatch&) = delete;

    void fault_arrives() {
        const std::lock_guard<std::mutex> hold(state_->lock);
        if (!state_->released) {
            state_->released = true;
            state_->fault_release.set_value();
        }
    }

    std::vector<services::BatchOptions> calls() const {
        const std::lock_guard<std::mutex> hold(state_->lock);
        return state_->calls;
    }

    int most_at_once() const {
        const std::lock_guard<std::mutex> hold(state_->lock);
        return state_->most_at_once;
    }

  private:
    struct State {
        std::mutex lock;
        std::vector<services::BatchOptions> calls;
        int page_faults = 0;
        int running = 0;
        int most_at_once = 0;
        bool released = false;
        std::promise<void> fault_release;
        std::shared_future<void> fault_gate;
        ScriptedPortal portal;

        std::string run(const services::BatchOptions& options) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                calls.push_back(options);
                if (static_cast<int>(calls.size()) <= page_faults) {
                    portal.fault_after(0, fault_gate);
                } else {
                    portal.stop_faults();
                }
                most_at_once = std::max(most_at_once, ++running);
            }
            const auto done = [this] {
                const std::lock_guard<std::mutex> hold(lock);
                --running;
            };
            try {
                const std::string output = portal.run(options);
                done();
                return output;
            } catch (...) {
                done();
                throw;
            }
        }
    };

    std::shared_ptr<State> state_;
};

// The moment the automatic start after a page fault comes due: a timer of the window's delay
// and a little more, started once the window has set its own, fires after it.
class StartComesDue {
  public:
    // The window has handled the page fault (and set its timer) by now.
    void arm(gui::AnalyzerApp& app) {
        ASSERT_TRUE(wait_until([&] { return is_page_fault_countdown(app.status_label->text()); },
                               kBoundMs));
        came_due_ = false;
        QTimer::singleShot(kResumeDelayMs + 50, &context_, [this] { came_due_ = true; });
    }
    void wait() {
        ASSERT_TRUE(wait_until([this] { return came_due_; }, kBoundMs));
    }

  private:
    QObject context_;
    bool came_due_ = false;
};

void answer_confirmation(
    GuiHarness& harness, bool start, std::function<void()> before_answer = [] {}) {
    harness.when_modal_dialog_opens([start, before_answer](QWidget& dialog) {
        before_answer();
        QTest::keyClick(&dialog, start ? Qt::Key_Return : Qt::Key_Escape);
    });
}

int messages_titled(const GuiHarness& harness, const QString& title) {
    return static_cast<int>(std::count_if(harness.messages.begin(), harness.messages.end(),
                                          [&](const ShownMessage& m) { return m.title == title; }));
}

// The job when the page fault comes.
enum class Job {
    fresh,                     // 4 persons chosen, nothing written yet
    unfinished,                // 4 persons, a partial result with 2
    completed_with_a_failure,  // 4 persons, the third failed; the page fault is in the second pass
};

struct HeldStartCase {
    const char* name;
    Job job;
    // The dialog behind which the start comes due: its title, and whether the page fault
    // itself arrives while it is open.
    QString behind;
    bool fault_behind_dialog;
    // What the user does after the page fault; the dialogs' answers are queued here. The start
    // confirmation, a dialog of the window's own, calls behind_dialog before it is answered.
    std::function<void(GuiHarness&, gui::AnalyzerApp&, const std::function<void()>& behind_dialog)>
        user;
    // The one run that follows the page fault: its person sheet and the records handed to it.
    QString input_name;
    std::size_t handed_records;
};

const QString kOtherSheet = "other.xlsx";

gui::AnalyzerApp& window_with_job(GuiHarness& harness, Job job) {
    switch (job) {
        case Job::fresh: {
            const QString workbook = harness.scratch("persons.xlsx");
            write_person_workbook(workbook, 4);
            harness.open_answers.push_back(workbook);
            gui::AnalyzerApp& app = harness.start();
            app.choose_file();
            return app;
        }
        case Job::unfinished:
            write_unfinished_job(harness, 4, 2, 2);
            return harness.start();
        case Job::completed_with_a_failure:
            write_completed_job(harness, 4, {3});
            return harness.start();
    }
    throw std::logic_error("unknown job");
}

// The page fault ends the job's first run; then the user does what the case says while the
// automatic start comes due.
void run_case(const HeldStartCase& c) {
    GuiHarness harness;
    harness.auto_resume_delay_ms = kResumeDelayMs;
    CountingBatch batch(harness, 1);
    gui::AnalyzerApp& app = window_with_job(harness, c.job);

    answer_confirmation(harness, true);
    (c.job == Job::completed_with_a_failure ? app.retry_btn : app.start_btn)->click();
    ASSERT_TRUE(app.is_running_task);

    StartComesDue due;
    bool started_behind_dialog = false;
    const auto while_behind = [&] {
        if (c.fault_behind_dialog) {
            batch.fault_arrives();
            due.arm(app);
        }
        due.wait();
        started_behind_dialog = batch.calls().size() > 1;
    };
    harness.while_dialog_open = [&](const QString& title) {
        if (title == c.behind) {
            while_behind();
        } else {
            QCoreApplication::processEvents();
        }
    };
    if (!c.fault_behind_dialog) {
        batch.fault_arrives();
        due.arm(app);
    }
    c.user(harness, app, while_behind);

    EXPECT_FALSE(started_behind_dialog);
    EXPECT_TRUE(
        wait_until([&] { return batch.calls().size() == 2 && !app.is_running_task; }, kBoundMs));
    QCoreApplication::processEvents();
    const auto calls = batch.calls();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(batch.most_at_once(), 1);
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(app.status_label->text().toStdString(), kCompletedStatus.toStdString());
    EXPECT_EQ(QFileInfo(QString::fromStdString(calls.back().input_path)).fileName().toStdString(),
              c.input_name.toStdString());
    EXPECT_EQ(calls.back().processed_people.size(), c.handed_records);
}

TEST(HeldAutomaticStart, RunsOnceAfterTheLastDialogHasClosed) {
    const auto confirms = [](bool start) {
        return [start](GuiHarness& h, gui::AnalyzerApp& app,
                       const std::function<void()>& behind_dialog) {
            answer_confirmation(h, start, behind_dialog);
            app.start_btn->click();
        };
    };
    const auto save_fails = [](GuiHarness& h, gui::AnalyzerApp& app, const std::function<void()>&) {
        h.save_answers.push_back(h.scratch("no such folder/结果.xlsx"));
        app.save_btn->click();
    };
    const auto chooses_file = [](std::optional<bool> discard, bool chosen) {
        return
            [discard, chosen](GuiHarness& h, gui::AnalyzerApp& app, const std::function<void()>&) {
                if (discard) {
                    h.yes_no_answers.push_back(*discard);
                }
                if (chosen) {
                    const QString other = h.scratch(kOtherSheet);
                    write_person_workbook(other, 3);
                    h.open_answers.push_back(other);
                }
                app.select_btn->click();
            };
    };
    const HeldStartCase cases[] = {
        {"start confirmation answered 开始: the user's own start is the one run", Job::fresh,
         kConfirmationTitle, false, confirms(true), "persons.xlsx", 0},
        {"start confirmation answered 取消", Job::unfinished, kConfirmationTitle, false,
         confirms(false), "persons.xlsx", 2},
        {"保存失败 box", Job::unfinished, kSaveFailedTitle, false, save_fails, "persons.xlsx", 2},
        {"page fault arriving while the 保存失败 box is open", Job::unfinished, kSaveFailedTitle,
         true, save_fails, "persons.xlsx", 2},
        {"file dialog, a file chosen", Job::fresh, "选择数据来源 Excel", false,
         chooses_file(std::nullopt, true), kOtherSheet, 0},
        {"file dialog cancelled", Job::fresh, "选择数据来源 Excel", false,
         chooses_file(std::nullopt, false), "persons.xlsx", 0},
        {"file dialog, a file that cannot be read: the 读取失败 box after it", Job::fresh,
         "选择数据来源 Excel", false,
         [](GuiHarness& h, gui::AnalyzerApp& app, const std::function<void()>&) {
             const QString broken = h.scratch("broken.xlsx");
             write_text_file(broken, "not a workbook");
             h.open_answers.push_back(broken);
             app.select_btn->click();
         },
         "persons.xlsx", 0},
        {"choose-file question answered 否", Job::unfinished, "提示", false,
         chooses_file(false, false), "persons.xlsx", 2},
        // Held on through the file dialog that the answer opens: the run is on the new sheet.
        {"choose-file question answered 是, then a file chosen", Job::unfinished, "提示", false,
         chooses_file(true, true), kOtherSheet, 0},
        {"second pass: 保存失败 box", Job::completed_with_a_failure, kSaveFailedTitle, false,
         save_fails, "persons.xlsx", 4},
    };
    for (const HeldStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_case(c);
    }
}

// A job whose partial result cannot be read when the start comes due, with its page fault
// handled by the window.
struct UnreadableJob {
    GuiHarness harness;
    CountingBatch batch{harness, 0};
    UnfinishedJob job;
    gui::AnalyzerApp* app = nullptr;

    UnreadableJob() {
        harness.auto_resume_delay_ms = kResumeDelayMs;
        job = write_unfinished_job(harness, 4, 2, 2);
        app = &harness.start();
        write_text_file(job.partial, "not a workbook");
    }

    void page_fault() {
        app->is_running_task = true;
        app->_on_auto_resume("页面发生异常，请继续或重新启动任务");
    }

    void save_fails() {
        harness.save_answers.push_back(harness.scratch("no such folder/结果.xlsx"));
        app->save_btn->click();
    }
};

// Two starts come due behind one box: one start, told by one 读取失败 box, where two starts
// would each show it.
TEST(HeldAutomaticStart, StartsDueBehindOneDialogStartOnce) {
    UnreadableJob scene;
    scene.page_fault();
    scene.page_fault();
    StartComesDue due;
    due.arm(*scene.app);
    scene.harness.while_dialog_open = [&](const QString& title) {
        if (title == kSaveFailedTitle) {
            due.wait();
        }
    };
    scene.save_fails();
    ASSERT_TRUE(
        wait_until([&] { return messages_titled(scene.harness, kReadFailedTitle) > 0; }, kBoundMs));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages_titled(scene.harness, kReadFailedTitle), 1);
    EXPECT_TRUE(scene.batch.calls().empty());
    EXPECT_TRUE(scene.app->status_label->text().startsWith("无法继续查询："));
}

// The held start runs and its own test shows a box (the partial result cannot be read); a
// second start comes due behind that box while the user puts the partial result right. It is
// kept for the box's closing and runs then.
TEST(HeldAutomaticStart, StartDueBehindTheBoxOfAnEarlierStartRunsAfterIt) {
    UnreadableJob scene;
    scene.page_fault();
    StartComesDue first;
    first.arm(*scene.app);
    StartComesDue second;
    scene.harness.while_dialog_open = [&](const QString& title) {
        if (title == kSaveFailedTitle) {
            first.wait();
            scene.page_fault();
            second.arm(*scene.app);
        } else if (title == kReadFailedTitle) {
            write_partial_result(scene.job.partial, 2);
            second.wait();
        }
    };
    scene.save_fails();
    ASSERT_TRUE(wait_until(
        [&] { return scene.batch.calls().size() == 1 && !scene.app->is_running_task; }, kBoundMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(messages_titled(scene.harness, kReadFailedTitle), 1);
    const auto calls = scene.batch.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].processed_people.size(), 2u);
    EXPECT_EQ(scene.app->status_label->text().toStdString(), kCompletedStatus.toStdString());
}

}  // namespace
}  // namespace tessel::test
