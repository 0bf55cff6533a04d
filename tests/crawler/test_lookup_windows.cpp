// Tabs that work at the same time: every tab keeps working as if in front, whatever tab or window
// is in front; background tabs keep their timers running; and several threads drive their own
// tabs of one browser at once without crossing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"
#include "support/virtual_display.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

using namespace std::chrono_literals;

namespace tessel::crawler {
namespace {

using testing::evaluate;
using testing::TempFolder;
using testing::TestServer;
using testing::VirtualDisplay;

// What a page tells of how the browser treats it: whether it is shown, whether it has the
// focus, how many animation frames it got in half a second and how many 10 ms timer ticks in
// the same time. A page that is not shown gets no frames, and a throttled one about one tick a
// second. At full speed a page gets about 30 frames and 45 ticks in that time, and on a busy
// machine still more than kBusyMachineLeast; a throttled one at most kThrottledMost ticks.
constexpr int kBusyMachineLeast = 8;
constexpr int kThrottledMost = 3;

struct PageState {
    std::string visibility;
    bool focused = false;
    int frames = 0;
    int ticks = 0;
};

PageState page_state(const Tab& tab) {
    const std::string probe = R"(new Promise((resolve) => {
        let frames = 0, ticks = 0;
        const until = performance.now() + 500;
        const frame = () => { frames++; if (performance.now() < until) requestAnimationFrame(frame); };
        const tick = () => { ticks++; if (performance.now() < until) setTimeout(tick, 10); };
        requestAnimationFrame(frame);
        setTimeout(tick, 10);
        const report = () => resolve({visibility: document.visibilityState,
                                      focused: document.hasFocus(), frames, ticks});
        // A throttled page runs its timers late: the report waits for the last tick.
        const wait = () => performance.now() >= until + 50 ? report() : setTimeout(wait, 50);
        setTimeout(wait, 550);
    }))";
    const nlohmann::json reply = detail::Access::state(tab)->call(
        Wait(), "Runtime.evaluate",
        {{"expression", probe}, {"awaitPromise", true}, {"returnByValue", true}});
    const nlohmann::json value =
        reply.value("result", nlohmann::json::object()).value("value", nlohmann::json::object());
    return {value.value("visibility", std::string()), value.value("focused", false),
            value.value("frames", 0), value.value("ticks", 0)};
}

// The page state of a tab that should work at full speed: the most frames and the most ticks
// of up to three measurements, measured again while a busy moment of the machine kept either
// below kBusyMachineLeast. A tab that is not shown never gets frames, so only its ticks decide;
// a throttled tab stays below in every measurement.
PageState page_state_at_full_speed(const Tab& tab) {
    PageState best = page_state(tab);
    const auto at_full_speed = [](const PageState& state) {
        return state.ticks > kBusyMachineLeast &&
               (state.visibility == "hidden" || state.frames > kBusyMachineLeast);
    };
    for (int again = 0; again < 2 && !at_full_speed(best); ++again) {
        const PageState state = page_state(tab);
        best.frames = std::max(best.frames, state.frames);
        best.ticks = std::max(best.ticks, state.ticks);
    }
    return best;
}

// A browser of the test's own, with a window on a virtual display or headless.
class TabsAtWork : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (window()) {
            if (!VirtualDisplay::available()) {
                GTEST_SKIP() << "Xvfb is not installed";
            }
            display_.emplace();
            ASSERT_FALSE(display_->name().empty());
            setenv("DISPLAY", display_->name().c_str(), 1);
        }
        options_ = testing::test_launch_options(folder_);
        options_.headless = !window();
    }
    void TearDown() override {
        if (options_.port != 0 && browser_listening(options_.port)) {
            get_browser(options_).quit();
        }
    }
    bool window() const { return GetParam(); }

    std::optional<VirtualDisplay> display_;
    TempFolder folder_;
    LaunchOptions options_;
};

// Emulated focus on or off for the tab's page, through the test's own side door.
void emulate_focus(const Tab& tab, bool enabled) {
    detail::Access::state(tab)->call(Wait(), "Emulation.setFocusEmulationEnabled",
                                     {{"enabled", enabled}});
}

// Every tab the program holds works as if in front, whichever tab the user brought to the front:
// one behind it in the same window, and those of windows of their own.
TEST_P(TabsAtWork, EveryTabWorksAsIfInFront) {
    TestServer server;
    const std::string url = server.url("/plain.html");
    const Tab front = open_page(url, options_);
    const Tab behind = open_page(url, options_);
    const Tab first_window = open_window(url, options_);
    const Tab second_window = open_window(url, options_);
    testing::activate(front);

    for (const Tab& tab : {behind, first_window, second_window, front}) {
        const PageState state = page_state_at_full_speed(tab);
        EXPECT_EQ(state.visibility, "visible");
        EXPECT_TRUE(state.focused);
        EXPECT_GT(state.frames, kBusyMachineLeast);
        EXPECT_GT(state.ticks, kBusyMachineLeast);
    }
    EXPECT_EQ(evaluate(first_window, "location.href"), url);

    // The control: without the emulation, a tab behind another in the same window is not shown.
    emulate_focus(behind, false);
    const PageState hidden = page_state(behind);
    EXPECT_EQ(hidden.visibility, "hidden");
    EXPECT_EQ(hidden.frames, 0);
}

// A background tab keeps its timers at full speed in any browser, through its emulated focus;
// without that, a browser that the program starts still keeps them so, while one started by hand
// without the program's flags throttles them to about one tick a second.
TEST_P(TabsAtWork, BackgroundTabsKeepTheirTimers) {
    TestServer server;
    const std::string url = server.url("/plain.html");
    for (const bool by_hand : {false, true}) {
        if (by_hand) {
            testing::start_browser_by_hand(options_);
        }
        open_page(url, options_);
        const Tab background = open_page(url, options_);
        testing::activate(open_page(url, options_));
        EXPECT_GT(page_state_at_full_speed(background).ticks, kBusyMachineLeast) << by_hand;
        emulate_focus(background, false);
        if (by_hand) {
            EXPECT_LE(page_state(background).ticks, kThrottledMost);
        } else {
            EXPECT_GT(page_state_at_full_speed(background).ticks, kBusyMachineLeast);
        }
        get_browser(options_).quit();
    }
}

INSTANTIATE_TEST_SUITE_P(Browsers, TabsAtWork, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& instance) {
                             return std::string(instance.param ? "window" : "headless");
                         });

// Several threads, each on windows of its own of one browser handle (one DevTools connection):
// what a thread types, clicks, reads and captures stays in its own tab.
TEST(ThreadsOnTheirOwnTabs, WorkAtOnceWithoutCrossing) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 12;
    TestServer server;
    testing::TestBrowser test_browser;
    const Browser& browser = test_browser.browser();
    std::vector<Tab> tabs;
    for (int lane = 0; lane < kThreads; ++lane) {
        tabs.push_back(browser.new_window());
        tabs.back().navigate(server.url("/vocabulary.html"));
    }

    std::mutex failures_lock;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& text) {
        const std::lock_guard lock(failures_lock);
        failures.push_back(text);
    };
    std::vector<std::thread> threads;
    for (int lane = 0; lane < kThreads; ++lane) {
        threads.emplace_back([&, lane] {
            const Tab& tab = tabs[lane];
            const auto field = wait_for_element(
                tab, "@class=idcard-input el-input el-input--small el-input--suffix", 200ms, 50);
            const auto search =
                get_element(tab, "@class=el-button btn-search el-button--primary el-button--small");
            if (!field || !search) {
                fail("lane " + std::to_string(lane) + ": page not ready");
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                const std::string token =
                    "lane" + std::to_string(lane) + "round" + std::to_string(round);
                browser.bring_to_front(tab);
                field->clear();
                field->click();
                field->type_text(token);
                if (field->value() != token) {
                    fail(token + ": the field holds " + field->value());
                }
                search->click();
                const std::string searched = evaluate(tab, "vm.searches[vm.searches.length - 1]");
                if (searched != "payment:" + token) {
                    fail(token + ": the page searched " + searched);
                }
                tab.start_capture("/api/grs");
                // A fetch loads to its end only when the page reads the body.
                evaluate(tab, "fetch('/api/grs/answer?delay=" + std::to_string(20 * lane) +
                                  "&body=" + token + "').then((answer) => answer.text())");
                const auto response = tab.next_response(10s);
                if (!response || response->body != token) {
                    fail(token + ": captured " + (response ? response->body : "nothing"));
                }
                tab.stop_capture();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace tessel::crawler
