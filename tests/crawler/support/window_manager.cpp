#include "support/window_manager.hpp"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tessel::crawler::testing {

namespace {

const char* const OPENBOX = "/usr/bin/openbox";
const char* const XDOTOOL = "/usr/bin/xdotool";

// What the command prints on standard output.
std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return text;
    }
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) {
        text += chunk.data();
    }
    pclose(pipe);
    return text;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) : display_(display) {
    process_ = fork();
    if (process_ == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execl(OPENBOX, "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Openbox takes the display's windows over once it runs; a moment is enough.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

WindowManager::~WindowManager() {
    if (process_ > 0) {
        kill(process_, SIGTERM);
        waitpid(process_, nullptr, 0);
    }
}

bool WindowManager::available() {
    return std::filesystem::exists(OPENBOX) && std::filesystem::exists(XDOTOOL);
}

std::vector<std::string> WindowManager::browser_windows() const {
    std::istringstream listed(output_of("DISPLAY=" + display_ + " " + XDOTOOL +
                                        " search --onlyvisible --class chromium"));
    std::vector<std::string> windows;
    for (std::string window; listed >> window;) {
        windows.push_back(window);
    }
    return windows;
}

int WindowManager::visible_browser_windows() const {
    return static_cast<int>(browser_windows().size());
}

std::string WindowManager::active_window_title() const {
    std::string title = output_of("DISPLAY=" + display_ + " " + XDOTOOL +
                                  " getactivewindow getwindowname 2>/dev/null");
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) {
        title.pop_back();
    }
    return title;
}

int WindowManager::minimize_browser_windows() const {
    int minimized = 0;
    for (const std::string& window : browser_windows()) {
        const std::string command =
            "DISPLAY=" + display_ + " " + XDOTOOL + " windowminimize " + window;
        if (std::system(command.c_str()) == 0) {
            ++minimized;
        }
    }
    return minimized;
}

}  // namespace tessel::crawler::testing
