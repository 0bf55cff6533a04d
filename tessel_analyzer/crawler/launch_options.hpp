#pragma once

#include <filesystem>

#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler {

// How to reach, and if need be start, the browser.
struct LaunchOptions {
    // Local port of the DevTools endpoint; 0 means the program's browser port (DEFAULT_PORT).
    int port = 0;
    // Start the browser without a window. Matters only when a browser has to be started.
    bool headless = true;
    // Profile folder of a started browser; empty means "browser_profile_{port}" in the
    // settings folder, so that the portal login survives program restarts.
    std::filesystem::path profile_folder;
    // Browser to start; empty means the first one found (see find_browser_executable).
    std::filesystem::path executable;
    // How long a started browser may take until its DevTools endpoint answers.
    Wait::Duration start_timeout = std::chrono::seconds(30);
    // How long the browser may take to answer a command (30 s unless a test shrinks it).
    Wait::Duration command_timeout = std::chrono::seconds(30);
    // Clicks made by the browser's own input events (Input.dispatchMouseEvent), as a person's
    // are, in place of the page's script: for a portal that would not take a click its page's
    // script made. Such a click may activate the tab's window, which then comes in front and
    // takes the keyboard.
    bool native_clicks = false;
};

// The profile folder that a started browser uses: options.profile_folder, or the default
// "browser_profile_{port}" in the settings folder.
std::filesystem::path profile_folder_of(const LaunchOptions& options);

}  // namespace tessel::crawler
