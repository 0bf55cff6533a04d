#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tessel_analyzer/crawler/browser.hpp"

namespace tessel::crawler::testing {

// A local port that nothing listens on right now.
int free_port();

// A temporary folder of the test's own, removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Launch options for Debian's Chromium, headless, on a free port with a profile in `folder`.
LaunchOptions test_launch_options(const TempFolder& folder);

// Starts Debian's Chromium outside the program, as a user would start it for the program: with
// the DevTools port, profile and headless choice of `options` and no sandbox (which root
// needs), but none of the program's other start flags. Returns once its endpoint answers; the
// caller quits it (get_browser(options).quit()).
void start_browser_by_hand(const LaunchOptions& options);

// A headless Chromium of the test's own, killed with the object.
class TestBrowser {
  public:
    TestBrowser();
    ~TestBrowser();
    TestBrowser(const TestBrowser&) = delete;
    TestBrowser& operator=(const TestBrowser&) = delete;

    const LaunchOptions& options() const { return options_; }
    int port() const { return options_.port; }
    Browser& browser() { return browser_; }
    // A new tab at `url`, waited for until its document has loaded.
    Tab open(const std::string& url);

  private:
    TempFolder profile_;
    LaunchOptions options_;
    Browser browser_;
};

// Evaluates `expression` in the tab (the test's own side door into the page) and gives the
// result as text: for setting up a page state and checking what the page holds.
std::string evaluate(const Tab& tab, const std::string& expression);

// The tabs of the browser whose page makes `expression` true, each through a session of the
// test's own: so that a test can act on a tab that the program opened, such as the one that
// looks up a given person.
std::vector<Tab> tabs_where(const Browser& browser, const std::string& expression);

// Brings the tab to the front of its window and activates the window, as the user does by
// clicking the tab (the program itself never does).
void activate(const Tab& tab);

// Crashes the tab's page as the system does when memory runs short (Page.crash, which the
// page never answers); returns at once.
void crash_page(const Tab& tab);

// The process id of the renderer that runs the tab's page, for stopping it as a page that hangs
// (SIGSTOP). The browser lists its renderers without saying which tab each serves: the one is
// the renderer whose CPU time grows the most while the page spins for a moment, twice in a row.
long renderer_process(const Tab& tab);

}  // namespace tessel::crawler::testing
