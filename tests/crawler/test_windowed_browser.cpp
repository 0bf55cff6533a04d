// The desktop client always asks for a browser with a window: started without the headless
// flag on a virtual X display, the browser must come up with one.
#include <gtest/gtest.h>

#include <optional>

#include "support/test_browser.hpp"
#include "support/virtual_display.hpp"
#include "tessel_analyzer/crawler/detached_process.hpp"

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

}  // namespace
}  // namespace tessel::crawler
