// Starting and attaching, tabs, closing and quitting, on a headless Chromium of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"
#include "tessel_analyzer/crawler/browser_arguments.hpp"
#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/crawler/earlier_tabs.hpp"

using namespace std::chrono_literals;

namespace tessel::crawler {
namespace {

using testing::evaluate;
using testing::TempFolder;
using testing::TestBrowser;
using testing::TestServer;

TEST(BrowserLifecycle, OpenPageGivesNewTabsOfOneBrowserAndTheLatestTabWithoutAnAddress) {
    TestServer server;
    TestBrowser test_browser;
    const LaunchOptions& options = test_browser.options();

    const Tab first = open_page(server.url("/plain.html"), options);
    const Tab second = open_page(server.url("/plain.html"), options);
    EXPECT_FALSE(first == second);
    EXPECT_EQ(first.browser().process_id(), second.browser().process_id());
    EXPECT_EQ(first.browser().process_id(), test_browser.browser().process_id());

    const auto tabs_before = detail::list_page_targets(options.port, 2s, Wait()).size();
    const Tab latest = open_page(std::nullopt, options);
    EXPECT_TRUE(latest == second);
    EXPECT_EQ(detail::list_page_targets(options.port, 2s, Wait()).size(), tabs_before);

    // Bringing a tab to the front makes it the latest, through any handle.
    const Browser other_handle = get_browser(options);
    other_handle.bring_to_front(first);
    EXPECT_TRUE(open_page(std::nullopt, options) == first);
    EXPECT_TRUE(other_handle.latest_tab() == first);
}

TEST(BrowserLifecycle, TwoHandlesOnOnePortActOnOneBrowser) {
    TestServer server;
    TestBrowser test_browser;
    const Browser one = get_browser(test_browser.options());
    const Browser two = get_browser(test_browser.options());
    EXPECT_EQ(one.process_id(), two.process_id());

    // A tab opened through one handle is used through the other: same document, same state.
    const Tab tab = one.new_tab();
    tab.navigate(server.url("/plain.html"));
    two.bring_to_front(tab);
    const Tab seen = two.latest_tab();
    ASSERT_TRUE(seen == tab);
    ASSERT_TRUE(wait_for_element(seen, "@placeholder=请输入手机号", 500ms, 20));
    evaluate(tab, "document.title = 'shared'");
    EXPECT_EQ(evaluate(seen, "document.title"), "shared");
    EXPECT_EQ(seen.browser().port(), one.port());
}

TEST(BrowserLifecycle, CloseTabGivesTrueOnceAndLeavesTheBrowserRunning) {
    TestBrowser test_browser;
    const Tab tab = test_browser.browser().new_tab();
    EXPECT_FALSE(close_tab(std::nullopt));
    EXPECT_TRUE(close_tab(tab));
    EXPECT_FALSE(close_tab(tab));
    EXPECT_TRUE(test_browser.browser().is_connected());
    EXPECT_NO_THROW(test_browser.browser().new_tab());
    // Lookups in a closed tab give nothing, element work on it throws.
    EXPECT_FALSE(get_element(tab, "@tag()=body", 100ms));
    EXPECT_FALSE(get_elements(tab, "@tag()=body", 100ms));
    EXPECT_THROW(tab.navigate("about:blank"), ElementGoneError);
}

TEST(BrowserLifecycle, CloseTabWithQuitEndsTheBrowserAndTheNextGetBrowserStartsANewOne) {
    TempFolder folder;
    const LaunchOptions options = testing::test_launch_options(folder);
    const Browser browser = get_browser(options);
    // The restart below reuses the same port and profile, so the process id is what tells the two
    // browsers apart.
    const long first_process = browser.process_id();
    const Tab tab = browser.new_tab();

    EXPECT_TRUE(close_tab(tab, true));
    EXPECT_FALSE(browser.is_connected());
    EXPECT_THROW(browser.new_tab(), ConnectionLostError);
    // Asking again for tab and browser to be closed gives false, not a connection error, once both
    // are gone.
    EXPECT_FALSE(close_tab(tab, true));

    const Browser restarted = get_browser(options);
    EXPECT_NE(restarted.process_id(), first_process);
    restarted.quit();
}

TEST(BrowserLifecycle, AStartedBrowserOutlivesTheHandlesThatStartedIt) {
    TempFolder folder;
    const LaunchOptions options = testing::test_launch_options(folder);
    long process = 0;
    {
        // The only handle dies at the end of this scope. Finding the same process id afterwards
        // shows that destroying a Browser neither quits nor kills the process.
        const Browser browser = get_browser(options);
        process = browser.process_id();
    }
    const Browser again = get_browser(options);
    EXPECT_EQ(again.process_id(), process);
    // No TestBrowser owns this process, so the test must quit it itself, before the folder with
    // its profile is removed.
    again.quit();
}

TEST(BrowserLifecycle, APortHeldByAnotherProgramIsAClearError) {
    TestServer server;  // an HTTP server, but no DevTools endpoint
    LaunchOptions options;
    options.port = server.port();
    try {
        get_browser(options);
        FAIL() << "no error";
    } catch (const PortNotDevToolsError& error) {
        EXPECT_NE(std::string(error.what()).find(std::to_string(server.port())), std::string::npos);
    }

    // A port that accepts connections but never answers is a browser that has stopped
    // answering (stopped or hung): an error of its own, which a batch takes for a page fault.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    options.port = ntohs(address.sin_port);
    EXPECT_THROW(get_browser(options), BrowserUnresponsiveError);
    close(silent);
}

TEST(BrowserLifecycle, ABrowserThatCannotBeStartedIsAClearError) {
    TempFolder folder;
    LaunchOptions options = testing::test_launch_options(folder);
    // With no executable set, the browser is searched for on PATH, which is pointed at the still
    // empty temporary folder so that the search finds nothing.
    options.executable.clear();
    // Copied into a string, because setenv may invalidate the memory that getenv points to.
    const std::string saved_path = getenv("PATH");
    setenv("PATH", folder.path().c_str(), 1);
    EXPECT_THROW(get_browser(options), BrowserNotFoundError);
    setenv("PATH", saved_path.c_str(), 1);

    // A path that is set but does not exist skips the search and fails at the start, hence a
    // different error type from the one above.
    options.executable = folder.path() / "no-such-browser";
    EXPECT_THROW(get_browser(options), BrowserStartError);

    // A profile folder that cannot be made is named in the error.
    options.executable = "/usr/bin/chromium";
    // A regular file stands where a parent directory is needed, so making the profile folder fails
    // even for root, whom permissions would not stop. The temporary stream is closed at the end of
    // the statement, so the file exists before the launch.
    std::ofstream(folder.path() / "plain-file") << "x";
    options.profile_folder = folder.path() / "plain-file" / "profile";
    try {
        get_browser(options);
        FAIL() << "no error";
    } catch (const BrowserStartError& error) {
        EXPECT_NE(std::string(error.what()).find(options.profile_folder.string()),
                  std::string::npos)
            << error.what();
    }
}

TEST(BrowserLifecycle, ByDefaultTheBrowserIsFoundOnPathAndKeepsItsProfileInTheSettingsFolder) {
    TempFolder folder;
    LaunchOptions options = testing::test_launch_options(folder);
    options.executable.clear();
    options.profile_folder.clear();
    const auto bin = folder.path() / "bin";
    std::filesystem::create_directories(bin);
    // The link offers Chromium under a name the search looks for. Its folder goes in front of the
    // old PATH below, so it wins over a browser installed elsewhere.
    std::filesystem::create_symlink("/usr/bin/chromium", bin / "google-chrome");
    const std::string saved_path = getenv("PATH");
    const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    // The default profile folder lies under HOME; redirecting it keeps the test out of the real
    // settings folder and lets the temporary folder clean up.
    setenv("HOME", folder.path().c_str(), 1);

    const Browser browser = get_browser(options);
    setenv("PATH", saved_path.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
    // The port is part of the folder name, so port 40123 would use browser_profile_40123 and
    // browsers on different ports do not share a profile.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / ".tessel_analyzer" /
                                              ("browser_profile_" + std::to_string(options.port))));
    browser.quit();
}

// The sandbox is switched off only for root, whom Chromium refuses to start with it; the
// translate bubble always, in the one --disable-features Chromium heeds; the headless flag only
// when asked for, and a browser with a window starts without opening one.
TEST(BrowserLifecycle, StartArgumentsHaveNoSandboxOnlyForRootAndNoTranslation) {
    LaunchOptions options;
    options.port = 12345;
    options.profile_folder = "/tmp/profile";
    struct Case {
        bool root;
        bool headless;
    };
    for (const Case& host :
         {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        options.headless = host.headless;
        const auto arguments = detail::browser_arguments(options, {.root = host.root});
        const auto count = [&](const std::string& prefix) {
            return std::count_if(arguments.begin(), arguments.end(), [&](const std::string& item) {
                return item.rfind(prefix, 0) == 0;
            });
        };
        const std::string name = std::string(host.root ? "root" : "user") +
                                 (host.headless ? ", headless" : ", with a window");
        EXPECT_EQ(count("--no-sandbox"), host.root ? 1 : 0) << name;
        EXPECT_EQ(count("--headless=new"), host.headless ? 1 : 0) << name;
        EXPECT_EQ(count("--disable-features="), 1) << name;
        EXPECT_EQ(count("--disable-features=Translate"), 1) << name;
        EXPECT_EQ(count("--remote-debugging-port=12345"), 1) << name;
        EXPECT_EQ(count("--user-data-dir=/tmp/profile"), 1) << name;
        EXPECT_EQ(count("--no-first-run"), 1) << name;
        // A browser with a window starts without one, which would take the keyboard.
        EXPECT_EQ(arguments.back(), host.headless ? "about:blank" : "--no-startup-window") << name;
        EXPECT_EQ(count("about:blank"), host.headless ? 1 : 0) << name;
    }
    EXPECT_EQ(detail::this_host().root, geteuid() == 0);
}

TEST(BrowserLifecycle, KillingTheBrowserEndsALookupPromptlyWithNothing) {
    TestServer server;
    TestBrowser test_browser;
    const Tab tab = test_browser.open(server.url("/plain.html"));
    const long process = test_browser.browser().process_id();

    std::thread killer([process] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(static_cast<pid_t>(process), SIGKILL);
    });
    const auto started = std::chrono::steady_clock::now();
    const auto waited = wait_for_element(tab, "@class=never", 1s, 30);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    killer.join();
    EXPECT_FALSE(waited);
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    EXPECT_FALSE(get_elements(tab, "@tag()=p", 5s));
    EXPECT_FALSE(test_browser.browser().is_connected());

    // The next get_browser on the port starts a new browser.
    const Browser restarted = get_browser(test_browser.options());
    EXPECT_NE(restarted.process_id(), process);
    EXPECT_TRUE(restarted.is_connected());
    restarted.quit();
}

TEST(BrowserLifecycle, ALookupInABrowserThatStopsAnsweringEndsSoonAfterItsTimeOut) {
    TestServer server;
    TestBrowser test_browser;
    const Tab tab = test_browser.open(server.url("/plain.html"));
    const long process = test_browser.browser().process_id();

    kill(static_cast<pid_t>(process), SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    const auto found = get_element(tab, "@tag()=p", 200ms);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    kill(static_cast<pid_t>(process), SIGCONT);

    EXPECT_FALSE(found);
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    // Once it answers again, so do the lookups.
    EXPECT_TRUE(get_element(tab, "@tag()=p", 5s));
}

bool has_tab(const LaunchOptions& options, const Tab& tab) {
    const auto ids = detail::list_page_targets(options.port, 2s, Wait());
    return std::find(ids.begin(), ids.end(), tab.target_id()) != ids.end();
}

// A tab asked to close leaves the browser's list a moment later; false when it is still there
// after a time no busy machine explains.
bool goes_away(const LaunchOptions& options, const Tab& tab) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (has_tab(options, tab)) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Chromium acknowledges a close that meets a navigation's commit and then keeps the tab; both
// ways of closing ask again until the tab has gone. A page that goes on to another at once,
// closed at different moments after its load, meets many closes in that commit.
TEST(BrowserLifecycle, ATabClosedWhileItsPageNavigatesIsGone) {
    TestServer server;
    TestBrowser test_browser;
    const LaunchOptions& options = test_browser.options();
    const Browser& browser = test_browser.browser();
    for (int round = 0; round < 10; ++round) {
        const Tab by_handle = browser.new_tab();
        const Tab by_id = browser.new_tab();
        by_handle.navigate(server.url("/redirecting.html"));
        by_id.navigate(server.url("/redirecting.html"));
        // The wait grows from 0 ms in round 0 to 90 ms in round 9, which moves the close across
        // different stages of the redirect.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));

        by_handle.close();
        // Checked at once and without goes_away, since close and close_target must not return
        // before the tab has left the list.
        EXPECT_FALSE(has_tab(options, by_handle)) << "round " << round;
        EXPECT_TRUE(browser.close_target(by_id.target_id()));
        EXPECT_FALSE(has_tab(options, by_id)) << "round " << round;
    }
}

// Each run closes the tabs that earlier runs opened, and only those: a tab the user opened,
// the current run's tabs and the browser stay; a remembered tab already closed is passed over.
TEST(BrowserLifecycle, CloseEarlierTabsClosesOnlyTheTabsOfEarlierRuns) {
    TestServer server;
    TestBrowser test_browser;
    const LaunchOptions& options = test_browser.options();
    const Browser& browser = test_browser.browser();
    // This tab is never passed to close_earlier_tabs and does not come from open_page, so it plays
    // the user's part and must survive to the end.
    const Tab users_own = test_browser.open(server.url("/plain.html"));

    const Tab first_run = open_page(server.url("/plain.html"), options);
    // The list names the tabs of the current run, which are spared now and become the earlier ones
    // for the next call. Here that is first_run, which the second call closes.
    close_earlier_tabs(browser, {first_run}, options);
    EXPECT_TRUE(has_tab(options, first_run));

    const Tab second_payment = open_page(server.url("/plain.html"), options);
    const Tab second_unit = open_page(server.url("/plain.html"), options);
    close_earlier_tabs(browser, {second_payment, second_unit}, options);
    // Polled, because the closed tab may still be listed for a moment when close_earlier_tabs
    // returns.
    EXPECT_TRUE(goes_away(options, first_run));
    EXPECT_TRUE(has_tab(options, second_payment));
    EXPECT_TRUE(has_tab(options, second_unit));

    // Closed by hand between the runs, so the third call meets a remembered tab that no longer
    // exists and must still go on to close second_payment.
    EXPECT_TRUE(close_tab(second_unit));
    const Tab third_run = open_page(server.url("/plain.html"), options);
    close_earlier_tabs(browser, {third_run}, options);
    EXPECT_TRUE(goes_away(options, second_payment));
    EXPECT_TRUE(has_tab(options, third_run));
    EXPECT_TRUE(has_tab(options, users_own));
    EXPECT_TRUE(browser.is_connected());
}

}  // namespace
}  // namespace tessel::crawler
