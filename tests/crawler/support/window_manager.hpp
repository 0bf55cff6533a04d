#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "support/test_browser.hpp"

namespace tessel::crawler::testing {

// Where a window is on the display: its top-left corner and its size, in pixels.
struct WindowArea {
    std::string window;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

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
    // Where the browsers' shown windows are.
    std::vector<WindowArea> browser_window_areas() const;
    // The display's whole screen.
    WindowArea screen() const;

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

// The window of another program that a person works in while a job runs, under a window manager:
// a browser of its own (its own profile, port and process) showing a text area, brought to the
// front and given the keyboard as a click of the person's does.
class PersonsWindow {
  public:
    explicit PersonsWindow(const std::string& display);
    ~PersonsWindow();
    PersonsWindow(const PersonsWindow&) = delete;
    PersonsWindow& operator=(const PersonsWindow&) = delete;

    // True when xprop and xwininfo are installed besides the window manager's tools.
    static bool available();

    // Raises the window and gives it and its text area the keyboard, as the person's click into
    // the text area does; waits until the window manager has done so.
    void bring_up() const;
    // Whether the window has the keyboard.
    bool has_keyboard() const;
    // Whether the window is on top of every other and has the keyboard.
    bool in_front() const;
    // Types the text (without quotes) as the person does: into whichever window has the keyboard,
    // a key at a time.
    void type(const std::string& text) const;
    // What the window's text area holds.
    std::string text() const;
    // The window's id on the display.
    const std::string& id() const { return window_; }

  private:
    std::string active_window() const;
    std::string top_window() const;

    std::string display_;
    TempFolder profile_;
    LaunchOptions options_;
    std::string window_;
};

}  // namespace tessel::crawler::testing
