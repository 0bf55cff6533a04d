// The browser's windows are guests on the person's desktop. On a virtual display with a window
// manager that gives the keyboard to every new window that does not say otherwise (openbox's
// default), a person types in a window of another program from before the job starts to its
// end, while the job starts the browser, opens four tabs and their unit tabs, meets page faults
// that open tabs afresh and spares, loses its browser to a kill and starts again by itself: no
// window of the job ever takes the keyboard. A run that ends, completed or stopped, leaves one
// window of the browser, which the next run takes again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/windowed_job.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::services {
namespace {

class GuestWindows : public testing::WindowedJob {
  protected:
    void SetUp() override {
        WindowedJob::SetUp();
        if (!IsSkipped() && !crawler::testing::PersonsWindow::available()) {
            GTEST_SKIP() << "xprop is not installed";
        }
    }

    // Kills every process of the job's browser at once, as a crash does.
    void kill_browser() const {
        crawler::LaunchOptions options;
        options.port = port_;
        const auto browser = static_cast<pid_t>(crawler::get_browser(options).process_id());
        ::kill(-browser, SIGKILL);
        ::kill(browser, SIGKILL);
    }

    // The browser's visible windows once the windows a run asked to close have gone: bounded,
    // as they close after the run has ended.
    int windows_once_closed() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int windows = window_manager_->visible_browser_windows();
        while (windows != 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            windows = window_manager_->visible_browser_windows();
        }
        // Still one a moment later: no window is on its way.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return window_manager_->visible_browser_windows();
    }

    // The job again from its partial result, as the window's automatic start continues it.
    static BatchOptions continuation_of(const BatchOptions& job) {
        BatchOptions continued = job;
        continued.progress_callback = nullptr;
        continued.processed_people = data::read_result_records(job.output_path);
        continued.processed_count = std::numeric_limits<long long>::max();
        return continued;
    }
};

// Samples, every 200 ms, which window has the keyboard, for as long as the object lives.
class KeyboardWatch {
  public:
    explicit KeyboardWatch(const crawler::testing::PersonsWindow& person,
                           const crawler::testing::WindowManager& window_manager)
        : person_(person), window_manager_(window_manager), thread_([this] { watch(); }) {}
    ~KeyboardWatch() {
        over_ = true;
        thread_.join();
    }
    KeyboardWatch(const KeyboardWatch&) = delete;
    KeyboardWatch& operator=(const KeyboardWatch&) = delete;

    int samples() const { return samples_; }
    // The titles of the windows that had the keyboard in place of the person's.
    std::vector<std::string> taken() const {
        const std::lock_guard lock(mutex_);
        return taken_;
    }

  private:
    void watch() {
        while (!over_) {
            if (!person_.has_keyboard()) {
                const std::lock_guard lock(mutex_);
                taken_.push_back(window_manager_.active_window_title());
            }
            ++samples_;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    const crawler::testing::PersonsWindow& person_;
    const crawler::testing::WindowManager& window_manager_;
    std::atomic<bool> over_ = false;
    std::atomic<int> samples_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> taken_;
    std::thread thread_;
};

TEST_F(GuestWindows, NoWindowOfTheJobTakesTheKeyboardThroughFaultsAKillAndTheAutomaticStart) {
    const crawler::testing::PersonsWindow person(display_->name());
    BatchOptions job = job_of_residents(4);
    job.search_personal_info = true;
    job.temp_output_path = job.output_path;
    // Now and then the portal's gateway fails a search: the tab opens afresh, and spares open.
    standin_.control("settings", R"({"faults": {"pageFaultShare": 0.15, "seed": 5}})");
    std::atomic<bool> killed = false;
    job.progress_callback = [&](std::size_t done, std::size_t) {
        if (done >= 6 && !killed.exchange(true)) {
            kill_browser();
        }
    };

    std::vector<std::string> taken;
    int samples = 0;
    {
        const KeyboardWatch watch(person, *window_manager_);
        EXPECT_THROW(handle_with_progress(job), ContinueFetchError);
        // The automatic start, again after each page fault that ends a run, until the job is
        // done; a drawn fault rarely ends one, as it costs a tab a fresh start.
        bool done = false;
        for (int start = 0; start < 5 && !done; ++start) {
            try {
                handle_with_progress(continuation_of(job));
                done = true;
            } catch (const ContinueFetchError&) {
            }
        }
        EXPECT_TRUE(done);
        samples = watch.samples();
        taken = watch.taken();
    }

    EXPECT_TRUE(killed);
    EXPECT_GT(samples, 25) << "the job was over before the watch could see it";
    EXPECT_TRUE(taken.empty()) << taken.size() << " of " << samples
                               << " samples found another window with the keyboard, first: "
                               << taken.front();
    const auto rows = data::read_result_records(job.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (const auto& row : rows) {
        EXPECT_EQ(field_of(row, field::insurance_type), "城乡居民基本医疗保险");
    }
}

// How a run ends before the windows it leaves are counted.
enum class RunEnd { completed, stopped };

class WindowsLeft : public GuestWindows, public ::testing::WithParamInterface<RunEnd> {};

TEST_P(WindowsLeft, ARunLeavesOneWindowWhichTheNextRunTakesAgain) {
    BatchOptions job = job_of_residents(4);
    job.search_personal_info = true;
    std::atomic<std::size_t> done_so_far = 0;
    job.progress_callback = [&done_so_far](std::size_t done, std::size_t) { done_so_far = done; };
    if (GetParam() == RunEnd::stopped) {
        job.stop_checker = [&done_so_far] { return done_so_far >= 4; };
        EXPECT_THROW(handle_with_progress(job), InterruptedError);
    } else {
        EXPECT_EQ(handle_with_progress(job), job.output_path);
    }
    EXPECT_EQ(windows_once_closed(), 1);

    // The next run opens its tabs beside the one left and leaves one again: the windows do not
    // pile up over the runs.
    BatchOptions next = job_of_residents(4);
    next.search_personal_info = true;
    next.output_path = (folder_.path() / "next.xlsx").string();
    EXPECT_EQ(handle_with_progress(next), next.output_path);
    EXPECT_EQ(windows_once_closed(), 1);
    EXPECT_EQ(data::read_result_records(next.output_path).size(),
              static_cast<std::size_t>(kPersons));
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowsLeft, ::testing::Values(RunEnd::completed, RunEnd::stopped),
                         [](const auto& test_case) {
                             return test_case.param == RunEnd::completed ? "completed" : "stopped";
                         });

}  // namespace
}  // namespace tessel::services
