// The desktop client always asks for a browser with a window: started without the headless
// flag on a virtual X display, the browser must come up with one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

#include "support/test_browser.hpp"
#include "tessel_analyzer/crawler/detached_process.hpp"

namespace tessel::crawler {
namespace {

// An Xvfb server on a free display number, for the lifetime of the object.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int report[2];
        if (pipe(report) != 0) {
            return;
        }
        process_ = fork();
        if (process_ == 0) {
            close(report[0]);
            const std::string descriptor = std::to_string(report[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0",
                  "1280x800x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(report[1]);
        FILE* lines = fdopen(report[0], "r");
        int number = -1;
        if (lines && std::fscanf(lines, "%d", &number) == 1) {
            name_ = ":" + std::to_string(number);
        }
        if (lines) {
            std::fclose(lines);
        }
    }
    ~VirtualDisplay() {
        if (process_ > 0) {
            kill(process_, SIGTERM);
            waitpid(process_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

  private:
    pid_t process_ = -1;
    std::string name_;
};

// Windowed browsers need an X display: a virtual one for each test.
class WindowedBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) {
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

    std::optional<VirtualDisplay> display_;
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
