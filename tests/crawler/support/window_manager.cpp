/*
 * Plays the part of a desktop user on an X display by running openbox as a child process and
 * calling xdotool, xprop and xwininfo through the shell. Windows are passed around as the decimal
 * id text that xdotool prints, and ids from other tools are converted to that form before they are
 * compared. The person's window is a second browser, found by its page title and then raised and
 * clicked. Its checks rely on the active window and stacking order that a window manager
 * maintains, so one must already be running on the display.
 */
#include "support/window_manager.hpp"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "tessel_analyzer/crawler/browser.hpp"

namespace tessel::crawler::testing {

namespace {

const char* const OPENBOX = "/usr/bin/openbox";
const char* const XDOTOOL = "/usr/bin/xdotool";
const char* const XPROP = "/usr/bin/xprop";
const char* const XWININFO = "/usr/bin/xwininfo";
// The title of the person's page, by which its window is found.
const char* const PERSONS_TITLE = "persons-window";

// What the command prints on standard output.
std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return text;
    }
    std::array<char, 256> chunk{};
    // A line longer than 255 characters arrives in several pieces, which the appending joins
    // again.
    while (std::fgets(chunk.data(), chunk.size(), pipe)) {
        text += chunk.data();
    }
    pclose(pipe);
    // Only trailing newlines go: "12\n" becomes "12" and compares equal to a stored id, while
    // "12\n34\n" keeps its inner newline, by which the PersonsWindow constructor notices a second
    // window.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Waits, bounded, until the condition holds; gives it.
template <typename Condition>
bool within_seconds(int seconds, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asks once more, so a condition that came true during the last sleep still counts. The
    // condition therefore runs at least twice, even when it holds at once, and must bear being
    // repeated.
    return condition();
}

}  // namespace

WindowManager::WindowManager(const std::string& display) : display_(display) {
    process_ = fork();
    if (process_ == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execl(OPENBOX, "openbox", static_cast<char*>(nullptr));
        // Reached only when openbox could not be executed. _exit ends the child without running
        // the exit handlers and flushing the stdio buffers it copied from the test process.
        _exit(127);
    }
    // Openbox takes the display's windows over once it runs; a moment is enough.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

WindowManager::~WindowManager() {
    // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
    // The waitpid reaps the child so that no zombie remains.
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
    // Splits at white space, one id per line of output; no output gives an empty list.
    for (std::string window; listed >> window;) {
        windows.push_back(window);
    }
    return windows;
}

int WindowManager::visible_browser_windows() const {
    return static_cast<int>(browser_windows().size());
}

namespace {

// Where xwininfo says the window is.
WindowArea area_of(const std::string& display, const std::string& window,
                   const std::string& which) {
    std::istringstream told(
        output_of("DISPLAY=" + display + " " + XWININFO + " " + which + " 2>/dev/null"));
    // Fields whose line does not appear stay 0, so a window that xwininfo cannot describe gives an
    // area of zero size at the origin.
    WindowArea area{.window = window};
    const auto value_after = [](const std::string& line, const std::string& label, int& value) {
        // The number is what follows the colon: "Width: 800" gives 800, as stoi skips the spaces.
        // The search is case-sensitive, so the "Border width:" line does not overwrite the width.
        if (line.find(label) != std::string::npos) {
            value = std::stoi(line.substr(line.find(':') + 1));
        }
    };
    for (std::string line; std::getline(told, line);) {
        value_after(line, "Absolute upper-left X:", area.left);
        value_after(line, "Absolute upper-left Y:", area.top);
        value_after(line, "Width:", area.width);
        value_after(line, "Height:", area.height);
    }
    return area;
}

}  // namespace

std::vector<WindowArea> WindowManager::browser_window_areas() const {
    std::vector<WindowArea> areas;
    for (const std::string& window : browser_windows()) {
        areas.push_back(area_of(display_, window, "-id " + window));
    }
    return areas;
}

WindowArea WindowManager::screen() const {
    return area_of(display_, "root", "-root");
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

PersonsWindow::PersonsWindow(const std::string& display) : display_(display) {
    options_ = test_launch_options(profile_);
    // Overrides the test default, since a headless browser has no window on the display to find.
    options_.headless = false;
    start_browser_by_hand(options_);
    get_browser(options_).latest_tab().navigate(
        std::string("data:text/html,<title>") + PERSONS_TITLE +
        "</title><textarea id=text autofocus style='width:90%;height:80%'></textarea>");
    // The lambda stores each search result in window_, so the outcome is judged below from that
    // member and not from the returned value.
    within_seconds(30, [this] {
        window_ = output_of("DISPLAY=" + display_ + " " + XDOTOOL +
                            " search --onlyvisible --name " + PERSONS_TITLE);
        return !window_.empty();
    });
    // A newline means that several windows matched, and the later commands need exactly one id.
    if (window_.empty() || window_.find('\n') != std::string::npos) {
        throw std::runtime_error("the person's window did not come up alone");
    }
    bring_up();
}

PersonsWindow::~PersonsWindow() {
    try {
        // Quits the browser while its profile folder still exists; the folder member is removed
        // after this body.
        get_browser(options_).quit();
    } catch (const std::exception&) {
        // Already gone.
    }
}

bool PersonsWindow::available() {
    return WindowManager::available() && std::filesystem::exists(XPROP) &&
           std::filesystem::exists(XWININFO);
}

void PersonsWindow::bring_up() const {
    // Raised first, as a click on its visible edge does, so that the click into the text area,
    // below the browser's tool bar, lands there and not on a window that covers it.
    const std::string command = "DISPLAY=" + display_ + " " + XDOTOOL + " windowactivate --sync " +
                                window_ + " mousemove --window " + window_ + " 200 300 click 1";
    if (std::system(command.c_str()) != 0 || !within_seconds(10, [this] { return in_front(); })) {
        throw std::runtime_error("the person's window did not come to the front");
    }
}

std::string PersonsWindow::active_window() const {
    return output_of("DISPLAY=" + display_ + " " + XDOTOOL + " getactivewindow");
}

// The last of the window manager's stacking list is the window on top.
std::string PersonsWindow::top_window() const {
    const std::string listed =
        output_of("DISPLAY=" + display_ + " " + XPROP + " -root _NET_CLIENT_LIST_STACKING");
    // Takes the last id of a line such as "window id # 0x1200003, 0x1400003": the text after the
    // final space is 0x1400003, which base 16 reads with its prefix and to_string turns into
    // 20971523, the form xdotool prints. Empty output gives an empty id.
    const auto last = listed.find_last_of(" #,");
    if (last == std::string::npos) {
        return {};
    }
    return std::to_string(std::stoul(listed.substr(last + 1), nullptr, 16));
}

bool PersonsWindow::has_keyboard() const {
    return active_window() == window_;
}

bool PersonsWindow::in_front() const {
    // Both are needed: a window can have the keyboard while another one covers it.
    return has_keyboard() && top_window() == window_;
}

void PersonsWindow::type(const std::string& text) const {
    // The text goes between single quotes in a shell command, where a quote would end it early;
    // characters such as $ stay literal there.
    if (text.find('\'') != std::string::npos) {
        throw std::invalid_argument("the text to type has a quote");
    }
    const std::string command =
        "DISPLAY=" + display_ + " " + XDOTOOL + " type --delay 20 '" + text + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("xdotool could not type");
    }
}

std::string PersonsWindow::text() const {
    // Reads over DevTools and not through the display, so it works whichever window has the
    // keyboard.
    return evaluate(get_browser(options_).latest_tab(), "document.getElementById('text').value");
}

}  // namespace tessel::crawler::testing
