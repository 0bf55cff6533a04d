#include "window_on_standin.hpp"

#include <QTest>

namespace tessel::test {

void WindowOnStandIn::SetUp() {
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "needs a display for the browser window";
    crawler::LaunchOptions launch;
    launch.port = crawler::testing::free_port();
    launch.headless = false;
    launch.profile_folder = folder_.path() / "profile";
    launch.executable = "/usr/bin/chromium";
    browser_.emplace(crawler::get_browser(launch));
    harness_.portal = services::testing::test_portal(standin_.origin());
    harness_.browser_port = launch.port;
    harness_.browser_profile = launch.profile_folder;
}

void WindowOnStandIn::TearDown() {
    if (browser_) {
        browser_->quit();
    }
    // A browser that the engine started again after the first was lost.
    crawler::quit_browser_at(harness_.browser_port);
}

void WindowOnStandIn::press_confirmed(gui::AnalyzerApp& app, QPushButton* button) {
    harness_.when_modal_dialog_opens(
        [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    button->click();
    ASSERT_TRUE(app.is_running_task);
}

}  // namespace tessel::test
