// Whether the window stays responsive while it runs a job: a 4-tab job of residents with the
// unit lookup on the portal stand-in, answers delayed 50 to 400 ms, started from the window as
// a person starts it; meanwhile another thread posts a call into the window's event loop every
// 50 ms, as a click arrives, and the time until the loop runs it is taken. Prints the longest,
// the 99th percentile and the median wait while every tab is at work, and how many waited more
// than 200 ms (see README.md). Runs under xvfb-run (the browser has windows); not a test.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "answer_delays.hpp"
#include "id_numbers.hpp"
#include "statistics.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "window_on_standin.hpp"

namespace tessel::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto POST_INTERVAL = std::chrono::milliseconds(50);
constexpr double SLOW_MS = 200;
constexpr int RUN_TIMEOUT_MS = 30 * 60 * 1000;

std::size_t persons_to_run() {
    const char* given = std::getenv("TESSEL_BENCH_PERSONS");
    return given ? std::stoul(given) : 120;
}

// The processors this process may run on, as Linux lists them.
std::string allowed_processors() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cpus_allowed_list:", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", 18));
        }
    }
    return "?";
}

// Posts a call into the event loop of `receiver` every POST_INTERVAL from a thread of its own
// and keeps how long each waited to be run, while `measuring` holds.
class EventLoopProbe {
  public:
    EventLoopProbe(QObject& receiver, const std::atomic<bool>& measuring)
        : thread_([this, &receiver, &measuring] {
              while (!stopping_) {
                  std::this_thread::sleep_for(POST_INTERVAL);
                  if (!measuring) {
                      continue;
                  }
                  const auto posted = Clock::now();
                  QMetaObject::invokeMethod(
                      &receiver,
                      [this, posted] {
                          const std::lock_guard lock(mutex_);
                          waits_ms_.push_back(
                              std::chrono::duration<double, std::milli>(Clock::now() - posted)
                                  .count());
                      },
                      Qt::QueuedConnection);
              }
          }) {}
    ~EventLoopProbe() {
        stopping_ = true;
        thread_.join();
    }
    EventLoopProbe(const EventLoopProbe&) = delete;
    EventLoopProbe& operator=(const EventLoopProbe&) = delete;

    std::vector<double> waits_ms() const {
        const std::lock_guard lock(mutex_);
        return waits_ms_;
    }

  private:
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<double> waits_ms_;
    std::thread thread_;
};

class WindowResponsive : public WindowOnStandIn {};

TEST_F(WindowResponsive, WhileFourTabsLookUpResidentsWithTheUnitLookup) {
    const auto ids = bench::generated_id_numbers(persons_to_run());
    bench::set_delayed_residents(standin_, ids, bench::LatencyRange{});
    std::vector<PersonRecord> rows;
    for (const auto& id : ids) {
        rows.push_back(
            {{field::full_name, "居民"}, {field::id_number, id}, {field::mobile, "13800138000"}});
    }
    const QString workbook = harness_.scratch("居民名单.xlsx");
    data::save_person_info(workbook.toStdString(), rows);
    harness_.open_answers.push_back(workbook);
    gui::AnalyzerApp& app = harness_.start();
    harness_.window().show();
    app.choose_file();
    app.search_personal_var.set(true);
    app.parallel_tabs_var.set(4);

    std::atomic<bool> measuring{false};
    const EventLoopProbe probe(harness_.window(), measuring);
    press_confirmed(app, app.start_btn);
    const auto started = Clock::now();
    // From every tab's first person to the last few persons.
    ASSERT_TRUE(wait_until([&] { return app.processed_count >= 4; }, RUN_TIMEOUT_MS));
    measuring = true;
    const auto from = Clock::now();
    ASSERT_TRUE(wait_until([&] { return app.processed_count >= static_cast<int>(ids.size()) - 4; },
                           RUN_TIMEOUT_MS));
    measuring = false;
    const double measured_seconds = std::chrono::duration<double>(Clock::now() - from).count();
    ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, RUN_TIMEOUT_MS));
    const double job_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run_events_for(200);

    const auto waits = probe.waits_ms();
    ASSERT_FALSE(waits.empty());
    const auto slow =
        std::count_if(waits.begin(), waits.end(), [](double ms) { return ms > SLOW_MS; });
    std::printf(
        "%zu persons, 4 tabs with the unit lookup, answers after 50 to 400 ms, processors "
        "allowed: %s; job %.0f s\n"
        "calls posted into the window's event loop while every tab worked (%.0f s): %zu; "
        "wait to be run: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms; "
        "over %.0f ms: %td\n",
        ids.size(), allowed_processors().c_str(), job_seconds, measured_seconds, waits.size(),
        bench::percentile(waits, 0.5), bench::percentile(waits, 0.99),
        *std::max_element(waits.begin(), waits.end()), SLOW_MS, slow);
    EXPECT_EQ(app.start_btn->text(), "已完成");
}

}  // namespace
}  // namespace tessel::test
