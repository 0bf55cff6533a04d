// The browser's windows are guests on the person's desktop. On a virtual display with a window
// manager that gives the keyboard to every new window that does not say otherwise (openbox's
// default), a person types in a window of another program from before the job starts to its
// end, while the job starts the browser, opens four tabs and their unit tabs, meets page faults
// that open tabs afresh and spares, loses its browser to a kill and starts again by itself: no
// window of the job ever takes the keyboard, and none is on the screen over the person's window
// (but for the corner of it that the window manager keeps on the screen). A run that ends,
// completed or stopped, leaves one window of the browser, which the next run takes again.
#include <gtest/gtest.h>

#include <algorithm>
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
            GTEST_SKIP() << "xprop or xwininfo is not installed";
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

// How much of a window the window manager keeps on the screen however far off it the window is
// put: openbox keeps a tenth of its width and of its height there (2 pixels more for rounding
// and the frame's border).
bool only_kept_on_screen(const crawler::testing::WindowArea& window,
                         const crawler::testing::WindowArea& screen) {
    const auto on_screen = [](int start, int length, int screen_length) {
        return std::max(0, std::min(start + length, screen_length) - std::max(start, 0));
    };
    const int wide = on_screen(window.left, window.width, screen.width);
    const int high = on_screen(window.top, window.height, screen.height);
    return wide == 0 || high == 0 ||
           (wide <= window.width / 10 + 2 && high <= window.height / 10 + 2);
}

std::string described(const crawler::testing::WindowArea& window) {
    return window.window + " at " + std::to_string(window.left) + "," + std::to_string(window.top) +
           " " + std::to_string(window.width) + "x" + std::to_string(window.height);
}

// Samples, every 200 ms, which window has the keyboard and where the browser's windows are, for
// as long as the object lives.
class DesktopWatch {
  public:
    explicit DesktopWatch(const crawler::testing::PersonsWindow& person,
                          const crawler::testing::WindowManager& window_manager)
        : person_(person),
          window_manager_(window_manager),
          screen_(window_manager.screen()),
          thread_([this] { watch(); }) {}
    ~DesktopWatch() {
        over_ = true;
        thread_.join();
    }
    DesktopWatch(const DesktopWatch&) = delete;
    DesktopWatch& operator=(const DesktopWatch&) = delete;

    int samples() const { return samples_; }
    // The titles of the windows that had the keyboard in place of the person's.
    std::vector<std::string> taken() const {
        const std::lock_guard lock(mutex_);
        return taken_;
    }
    // The job's windows seen on the screen, beyond the corner that the window manager keeps there.
    std::vector<std::string> shown() const {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    void watch() {
        while (!over_) {
            if (!person_.has_keyboard()) {
                const std::lock_guard lock(mutex_);
                taken_.push_back(window_manager_.active_window_title());
            }
            for (const auto& window : window_manager_.browser_window_areas()) {
                if (window.window != person_.id() && !only_kept_on_screen(window, screen_)) {
                    const std::lock_guard lock(mutex_);
                    shown_.push_back(described(window));
                }
            }
            ++samples_;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    const crawler::testing::PersonsWindow& person_;
    const crawler::testing::WindowManager& window_manager_;
    const crawler::testing::WindowArea screen_;
    std::atomic<bool> over_ = false;
    std::atomic<int> samples_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> taken_;
    std::vector<std::string> shown_;
    std::thread thread_;
};

TEST_F(GuestWindows,
       NoWindowOfTheJobTakesTheKeyboardOrTheScreenThroughFaultsAKillAndTheAutomaticStart) {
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
    std::vector<std::string> shown;
    int samples = 0;
    {
        const DesktopWatch watch(person, *window_manager_);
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
        shown = watch.shown();
    }

    EXPECT_TRUE(killed);
    EXPECT_GT(samples, 25) << "the job was over before the watch could see it";
    EXPECT_TRUE(taken.empty()) << taken.size() << " of " << samples
                               << " samples found another window with the keyboard, first: "
                               << taken.front();
    EXPECT_TRUE(shown.empty()) << shown.size()
                               << " times a window of the job was on the screen, first: "
                               << shown.front();
    const auto rows = data::read_result_records(job.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (const auto& row : rows) {
        EXPECT_EQ(field_of(row, field::insurance_type), "城乡居民基本医疗保险");
    }
}

// The one window that comes to the person: the login page, when the job needs a login. It comes
// onto the screen whole, in front with the keyboard, for the person to log in; once logged in,
// the job goes on and its next lookup there puts the window away again.
TEST_F(GuestWindows, TheLoginPageComesOnTheScreenInFrontAndGoesAwayOnceLoggedIn) {
    const crawler::testing::PersonsWindow person(display_->name());
    standin_.control("login", R"({"required": true, "loggedIn": false})");
    BatchOptions job = job_of_residents(2);
    job.wait_for_login = std::chrono::seconds(60);
    const crawler::testing::WindowArea screen = window_manager_->screen();
    const auto whole_on_screen = [&screen](const crawler::testing::WindowArea& window) {
        return window.left >= 0 && window.top >= 0 && window.left + window.width <= screen.width &&
               window.top + window.height <= screen.height;
    };

    std::atomic<bool> login_in_front = false;
    std::atomic<bool> job_over = false;
    std::thread person_logs_in([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!job_over && std::chrono::steady_clock::now() < deadline) {
            const auto windows = window_manager_->browser_window_areas();
            if (!person.has_keyboard() &&
                std::any_of(windows.begin(), windows.end(), [&](const auto& window) {
                    return window.window != person.id() && whole_on_screen(window);
                })) {
                login_in_front = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        standin_.control("login", R"({"loggedIn": true})");
    });
    std::string result;
    try {
        result = handle_with_progress(job);
    } catch (...) {
        job_over = true;
        person_logs_in.join();
        throw;
    }
    job_over = true;
    person_logs_in.join();

    EXPECT_TRUE(login_in_front) << "no window came onto the screen with the keyboard for the login";
    EXPECT_EQ(result, job.output_path);
    expect_every_resident_once(job);
    for (const auto& window : window_manager_->browser_window_areas()) {
        if (window.window != person.id()) {
            EXPECT_TRUE(only_kept_on_screen(window, screen)) << described(window);
        }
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
