// The stop in the window is the user's word: however a run ends after the user asked for the
// stop (a page fault, a lost browser, a lost login), the window says "查询已停止" and starts
// nothing by itself, not after its delay for the automatic start after a page fault either.
//
// The batch is the engine's own over a scripted portal, the stop clicked in the moment the
// portal's answer comes; and an end that the worker reported just before the click, which the
// window has not handled yet. The window's delay is shortened, and its event loop runs well past
// it.

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "gui_test_support.hpp"
#include "support/scripted_portal.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

namespace tessel::test {
namespace {

using services::testing::ScriptedPortal;

constexpr int kResumeDelayMs = 100;
constexpr int kBoundMs = 20000;
constexpr int kPersons = 4;
// The row whose lookup the stop meets.
constexpr int kStoppedRow = 2;
const QString kStoppedStatus = "查询已停止";

std::string id_of(int row) {
    return "110101199001" + std::to_string(100000 + row);
}

// A window with a person workbook chosen and a batch that counts its runs.
gui::AnalyzerApp& window_with_sheet(GuiHarness& harness, std::atomic<int>& runs,
                                    std::function<std::string(const services::BatchOptions&)> run) {
    harness.auto_resume_delay_ms = kResumeDelayMs;
    harness.portal.timings.min_person_pause = Wait::Duration::zero();
    harness.portal.timings.max_person_pause = Wait::Duration::zero();
    harness.run_batch = [&runs, run = std::move(run)](const services::BatchOptions& options) {
        ++runs;
        return run(options);
    };
    const QString workbook = harness.scratch("persons.xlsx");
    write_person_workbook(workbook, kPersons);
    harness.open_answers.push_back(workbook);
    gui::AnalyzerApp& app = harness.start();
    app.choose_file();
    harness.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    app.start_btn->click();
    return app;
}

// The run has ended stopped, and nothing starts by itself well past the window's delay.
void expect_stopped_and_nothing_starts(gui::AnalyzerApp& app, const std::atomic<int>& runs) {
    ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, kBoundMs));
    EXPECT_EQ(app.status_label->text(), kStoppedStatus);
    run_events_for(kResumeDelayMs * 5);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(app.is_running_task);
    EXPECT_EQ(app.status_label->text(), kStoppedStatus);
    EXPECT_TRUE(app.start_btn->isEnabled());
}

struct EngineEndCase {
    const char* name;
    // What the lookup of the row gives; the stop is clicked as it comes.
    std::function<ScriptedPortal::Answer(ScriptedPortal& portal)> answer;
};

void PrintTo(const EngineEndCase& c, std::ostream* os) {
    *os << c.name;
}

class StopThenAnEnd : public ::testing::TestWithParam<EngineEndCase> {};

TEST_P(StopThenAnEnd, ShowsStoppedAndStartsNothing) {
    GuiHarness harness;
    ScriptedPortal portal;
    for (int row = 1; row <= kPersons; ++row) {
        portal.answer(id_of(row), ScriptedPortal::resident("居民"));
    }
    std::atomic<bool> answer_came = false;
    std::promise<void> stop_clicked;
    const std::shared_future<void> clicked = stop_clicked.get_future().share();
    ScriptedPortal::Answer answer = GetParam().answer(portal);
    answer.just_before_the_answer = [&, then = answer.just_before_the_answer] {
        answer_came = true;
        clicked.wait_for(std::chrono::milliseconds(kBoundMs));
        if (then) {
            then();
        }
    };
    portal.answer(id_of(kStoppedRow), answer);
    std::atomic<int> runs = 0;
    gui::AnalyzerApp& app = window_with_sheet(
        harness, runs,
        [&portal](const services::BatchOptions& options) { return portal.run(options); });
    ASSERT_TRUE(wait_until([&] { return answer_came.load(); }, kBoundMs));
    app.stop_btn->click();
    stop_clicked.set_value();

    expect_stopped_and_nothing_starts(app, runs);
    // The rows answered before the stop stay, for the user to go on with.
    EXPECT_EQ(app.start_btn->text(), "继续查询");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StopThenAnEnd,
    ::testing::Values(
        EngineEndCase{"page_fault", [](ScriptedPortal&) { return ScriptedPortal::page_fault(); }},
        EngineEndCase{"lost_browser",
                      [](ScriptedPortal&) {
                          ScriptedPortal::Answer answer = ScriptedPortal::resident("居民");
                          answer.loses_browser_in = ScriptedPortal::Answer::Lookup::payment;
                          return answer;
                      }},
        EngineEndCase{"lost_login",
                      [](ScriptedPortal& portal) {
                          ScriptedPortal::Answer answer{.payment =
                                                            services::QueryOutcome::login_gone()};
                          answer.just_before_the_answer = [&portal] { portal.end_login(); };
                          return answer;
                      }}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct WorkerEndCase {
    const char* name;
    // How the worker's batch ends, just before the user clicks the stop.
    std::function<void()> end;
};

void PrintTo(const WorkerEndCase& c, std::ostream* os) {
    *os << c.name;
}

class StopAfterTheWorkerEnded : public ::testing::TestWithParam<WorkerEndCase> {};

// The worker has reported its end, which the window has not handled when the user clicks the
// stop: the stop wins there too.
TEST_P(StopAfterTheWorkerEnded, ShowsStoppedAndStartsNothing) {
    GuiHarness harness;
    std::atomic<int> runs = 0;
    gui::AnalyzerApp& app =
        window_with_sheet(harness, runs, [end = GetParam().end](const services::BatchOptions&) {
            end();
            return std::string();
        });
    ASSERT_TRUE(app.worker.has_value());
    // The worker's report is its last act: once it has ended, the report waits in the queue.
    app.worker->join();
    ASSERT_TRUE(app.is_running_task);
    app.stop_btn->click();

    expect_stopped_and_nothing_starts(app, runs);
    EXPECT_TRUE(harness.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StopAfterTheWorkerEnded,
    ::testing::Values(WorkerEndCase{"page_fault", [] { throw services::ContinueFetchError(); }},
                      WorkerEndCase{"lost_login", [] { throw services::LoginGoneError(); }},
                      WorkerEndCase{
                          "browser_gone",
                          [] { throw crawler::ConnectionLostError("与浏览器的连接已断开"); }}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::test
