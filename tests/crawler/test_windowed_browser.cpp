// The desktop client always asks for a browser with a window: started without the headless
// flag on a virtual X display, the browser must come up with one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include "support/test_browser.hpp"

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

TEST(WindowedBrowser, WithoutTheHeadlessFlagTheBrowserOpensAWindow) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty());
    setenv("DISPLAY", display.name().c_str(), 1);

    testing::TempFolder folder;
    LaunchOptions options = testing::test_launch_options(folder);
    options.headless = false;
    const Browser browser = get_browser(options);
    const Tab tab = browser.new_tab();
    EXPECT_EQ(testing::evaluate(tab, "navigator.userAgent").find("Headless"), std::string::npos);
    EXPECT_NE(testing::evaluate(tab, "window.outerWidth"), "0");
    browser.quit();
}

}  // namespace
}  // namespace tessel::crawler
