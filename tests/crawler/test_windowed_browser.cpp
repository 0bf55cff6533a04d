// The desktop client always asks for a browser with a window: started without the headless
// flag on a virtual X display, the browser must come up with one.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"
#include "support/virtual_display.hpp"
#include "support/window_manager.hpp"
#include "tessel_analyzer/crawler/detached_process.hpp"
#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

using namespace std::chrono_literals;

namespace tessel::crawler {
namespace {

// Windowed browsers need an X display: a virtual one for each test.
class WindowedBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::VirtualDisplay::available()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        display_.emplace();
        ASSERT_FALSE(display_->name().empty());
        setenv("DISPLAY", display_->name().c_str(), 1);
    }

    // What a page of the browser tells of its window: "Headless" in its user agent, and the
    // window's width.
    static void expect_window(const Browser& browser) {
        const Tab tab = browser.new_tab();
        EXPECT_EQ(testing::evaluate(tab, "navigator.userAgent").find("Headless"),
                  std::string::npos);
        EXPECT_NE(testing::evaluate(tab, "window.outerWidth"), "0");
    }

    std::optional<testing::VirtualDisplay> display_;
    testing::TempFolder folder_;
};

TEST_F(WindowedBrowser, WithoutTheHeadlessFlagTheBrowserOpensAWindow) {
    LaunchOptions options = testing::test_launch_options(folder_);
    options.headless = false;
    const Browser browser = get_browser(options);
    expect_window(browser);
    browser.quit();
}

// A window that the browser opened at its start would come up in front and take the keyboard:
// the browser the program starts has no page until a run opens one, in the background, and it
// stays running once a run has closed its last window, for the next run to open its own.
TEST_F(WindowedBrowser, TheBrowserStartsWithoutAWindowAndOutlivesItsLastOne) {
    LaunchOptions options = testing::test_launch_options(folder_);
    options.headless = false;
    const Browser browser = get_browser(options);
    EXPECT_TRUE(detail::list_page_targets(options.port, std::chrono::seconds(2), {}).empty());

    const Tab first = browser.new_window();
    expect_window(browser);
    for (const std::string& target :
         detail::list_page_targets(options.port, std::chrono::seconds(2), {})) {
        EXPECT_TRUE(browser.close_target(target));
    }
    EXPECT_TRUE(detail::list_page_targets(options.port, std::chrono::seconds(2), {}).empty());
    EXPECT_TRUE(browser.answers_within(std::chrono::seconds(5)));
    const Tab next = browser.new_window();
    EXPECT_EQ(testing::evaluate(next, "1 + 1"), "2");
    browser.quit();
}

// A browser without a window on the port (left by a headless job) would let a run that wants a
// window work where the user cannot log in: it is ended, and one with a window takes the port.
TEST_F(WindowedBrowser, AHeadlessBrowserOnThePortMakesWayForOneWithAWindow) {
    LaunchOptions options = testing::test_launch_options(folder_);
    options.headless = true;
    const long headless_process = get_browser(options).process_id();

    options.headless = false;
    const Browser browser = get_browser(options);
    EXPECT_NE(browser.process_id(), headless_process);
    EXPECT_FALSE(detail::process_exists(headless_process));
    expect_window(browser);

    // A request without a window attaches to it as it is.
    options.headless = true;
    EXPECT_EQ(get_browser(options).process_id(), browser.process_id());
    browser.quit();
}

// The state of the window that holds the tab, as the browser sees it: "normal", "minimized", ...
std::string window_state(const Browser& browser, const Tab& tab) {
    return detail::Access::state(browser)
        ->connection->call(Wait(), "Browser.getWindowForTarget", {{"targetId", tab.target_id()}})
        .value("bounds", nlohmann::json::object())
        .value("windowState", "");
}

// Waits, bounded, until the condition holds; gives it.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// A window that the user minimized (through the window manager, as a click on its minimize
// button does) is restored before the program works in it, as a minimized window's page is
// neither drawn nor given animation frames when it is not its window's front tab: by
// restore_window, and by bring_to_front before a lookup. Only the window asked for is restored.
TEST_F(WindowedBrowser, AMinimizedWindowIsRestoredForTheTabThatWorksInIt) {
    if (!testing::WindowManager::available()) {
        GTEST_SKIP() << "openbox or xdotool is not installed";
    }
    const testing::WindowManager window_manager(display_->name());
    LaunchOptions options = testing::test_launch_options(folder_);
    options.headless = false;
    const Browser browser = get_browser(options);
    const Tab main_tab = browser.new_tab();
    const Tab own_window = browser.new_window();
    ASSERT_TRUE(eventually([&] { return window_manager.visible_browser_windows() >= 2; }));
    EXPECT_GE(window_manager.minimize_browser_windows(), 2);
    ASSERT_TRUE(eventually([&] {
        return window_state(browser, main_tab) == "minimized" &&
               window_state(browser, own_window) == "minimized";
    })) << window_state(browser, main_tab)
        << " " << window_state(browser, own_window);

    browser.restore_window(own_window);
    EXPECT_TRUE(eventually([&] { return window_state(browser, own_window) == "normal"; }))
        << window_state(browser, own_window);
    EXPECT_EQ(window_state(browser, main_tab), "minimized");
    EXPECT_TRUE(eventually(
        [&] { return testing::evaluate(own_window, "document.visibilityState") == "visible"; }));

    browser.bring_to_front(main_tab);
    EXPECT_TRUE(eventually([&] { return window_state(browser, main_tab) == "normal"; }))
        << window_state(browser, main_tab);
    browser.quit();
}

// Without a window manager nothing keeps part of a window on the screen, as on Windows: the
// windows open wholly off the screen, and their pages are drawn there (shown, with animation
// frames), also in a browser started by hand without the program's flags, which hides such a
// page without the tabs' focus emulation.
class WindowsOffScreen : public WindowedBrowser, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowsOffScreen, EveryWindowIsOffTheScreenAndItsPageDrawn) {
    LaunchOptions options = testing::test_launch_options(folder_);
    options.headless = false;
    if (GetParam()) {
        testing::start_browser_by_hand(options);
    }
    const Browser browser = get_browser(options);
    const std::vector<Tab> windows = {browser.new_window(), browser.new_window()};
    browser.bring_to_front(windows.back());
    for (const Tab& window : windows) {
        EXPECT_EQ(testing::evaluate(window,
                                    "window.screenX + window.outerWidth <= 0 && "
                                    "window.screenY + window.outerHeight <= 0"),
                  "true");
        EXPECT_EQ(testing::evaluate(window, "document.visibilityState"), "visible");
        testing::evaluate(window,
                          "window.frames_drawn = 0, (function count() { "
                          "window.frames_drawn++; requestAnimationFrame(count); })()");
    }
    std::this_thread::sleep_for(500ms);
    for (const Tab& window : windows) {
        EXPECT_GT(std::stoi(testing::evaluate(window, "window.frames_drawn")), 5);
    }
    browser.quit();
}

INSTANTIATE_TEST_SUITE_P(Browsers, WindowsOffScreen, ::testing::Bool(), [](const auto& test_case) {
    return test_case.param ? "started_by_hand" : "started_by_the_program";
});

// A person works in another program while the browser's tabs work: the person's window stays on
// top and keeps the keyboard while tabs open and while they are clicked, typed into and searched
// in (the main window's front tab, the tab behind it, a window of its own), and what the person
// types meanwhile arrives there whole. Only a window opened afresh comes up over the person's
// window, and it leaves the keyboard there.
TEST_F(WindowedBrowser, WorkInTheTabsLeavesThePersonsWindowInFront) {
    if (!testing::PersonsWindow::available()) {
        GTEST_SKIP() << "openbox, xdotool or xprop is not installed";
    }
    const testing::WindowManager window_manager(display_->name());
    LaunchOptions options = testing::test_launch_options(folder_);
    options.headless = false;
    const Browser browser = get_browser(options);
    testing::TestServer server;
    const std::string url = server.url("/vocabulary.html");
    const Tab front = browser.new_tab();
    front.navigate(url);
    testing::activate(front);
    const testing::PersonsWindow person(display_->name());

    const Tab behind = browser.new_tab();
    behind.navigate(url);
    EXPECT_TRUE(person.in_front()) << "a tab opened in the main window";
    const Tab own = browser.new_window();
    own.navigate(url);
    EXPECT_TRUE(person.has_keyboard()) << "a window opened afresh";
    person.bring_up();

    std::string typed;
    const std::vector<std::pair<std::string, Tab>> tabs = {
        {"front", front}, {"behind", behind}, {"own", own}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& [name, tab] : tabs) {
            const std::string token = name + std::to_string(round);
            const auto field = wait_for_element(
                tab, "@class=idcard-input el-input el-input--small el-input--suffix", 200ms, 50);
            const auto search =
                get_element(tab, "@class=el-button btn-search el-button--primary el-button--small");
            ASSERT_TRUE(field && search) << token;
            field->clear();
            field->click();
            field->type_text(token);
            search->click();
            EXPECT_EQ(testing::evaluate(tab, "vm.searches[vm.searches.length - 1]"),
                      "payment:" + token);
            const std::string chunk = "typed-" + token + " ";
            person.type(chunk);
            typed += chunk;
            EXPECT_TRUE(person.in_front()) << token;
        }
    }
    EXPECT_EQ(person.text(), typed);
    browser.quit();
}

}  // namespace
}  // namespace tessel::crawler
