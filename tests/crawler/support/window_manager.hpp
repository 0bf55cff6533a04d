#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace tessel::crawler::testing {

// A window manager (openbox) on a virtual display for the lifetime of the object, so that the
// browser's windows can be minimized as a person minimizes them: without one, nobody takes a
// window's request to be minimized.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // True when openbox and xdotool are installed.
    static bool available();

    // How many windows of the browser are shown (neither minimized nor unmapped).
    int visible_browser_windows() const;

    // The title of the window that has the keyboard focus, as the window manager tells it (a
    // browser window's: its tab in front's title and " - Chromium"); empty when none has it.
    std::string active_window_title() const;

    // Minimizes every visible window of the browser, as a click on its minimize button does;
    // gives how many it minimized.
    int minimize_browser_windows() const;

  private:
    std::vector<std::string> browser_windows() const;

    std::string display_;
    pid_t process_ = -1;
};

}  // namespace tessel::crawler::testing
