/*
 * Gives the crawler tests a real Chromium on a throwaway profile and a way into its pages over the
 * DevTools connection. Launch options tie a temporary folder to a free port, and a browser is then
 * started from them, either by the program's own get_browser or by hand. The page helpers reach
 * through detail::Access to the connection or tab session behind a handle and send protocol
 * commands there. Most page checks go through evaluate, which turns each result into text, so
 * callers compare strings such as "true" or "complete".
 */
#include "support/test_browser.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tessel_analyzer/crawler/detached_process.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

namespace tessel::crawler::testing {

int free_port() {
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads the choice back. Closing the socket
    // ends the reservation, so the number is free only as of the return.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(socket_fd);
        throw std::runtime_error("no free port");
    }
    close(socket_fd);
    return ntohs(address.sin_port);
}

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessel-crawler-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a modifiable
    // string and holds the real path afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::filesystem::remove_all(path_, ignored);
}

LaunchOptions test_launch_options(const TempFolder& folder) {
    LaunchOptions options;
    options.port = free_port();
    options.headless = true;
    options.profile_folder = folder.path() / "profile";
    options.executable = "/usr/bin/chromium";
    return options;
}

void start_browser_by_hand(const LaunchOptions& options) {
    std::vector<std::string> arguments = {"--remote-debugging-port=" + std::to_string(options.port),
                                          "--user-data-dir=" + options.profile_folder.string(),
                                          "--no-sandbox", "--no-first-run"};
    if (options.headless) {
        arguments.emplace_back("--headless=new");
    }
    arguments.emplace_back("about:blank");
    detail::start_detached(options.executable, arguments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The process is started detached, so a failed start shows up here only as a port that stays
    // silent until the 30 seconds are over.
    while (!browser_listening(options.port)) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the browser started by hand does not answer");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The members are initialized in the order of their declaration: the folder must exist before the
// options name a profile in it, and the options before the browser starts. The destructor's body
// quits the browser before the folder is removed.
TestBrowser::TestBrowser()
    : options_(test_launch_options(profile_)), browser_(get_browser(options_)) {}

TestBrowser::~TestBrowser() {
    try {
        browser_.quit();
    } catch (const std::exception&) {
        // Already gone.
    }
}

Tab TestBrowser::open(const std::string& url) {
    Tab tab = browser_.new_tab();
    tab.navigate(url);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 10 ms for up to 20 seconds. An empty result from evaluate counts as not loaded
    // yet.
    while (evaluate(tab, "document.readyState") != "complete") {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("page did not load: " + url);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return tab;
}

std::vector<Tab> tabs_where(const Browser& browser, const std::string& expression) {
    const auto& state = detail::Access::state(browser);
    const nlohmann::json targets = state->connection->call(Wait(), "Target.getTargets")
                                       .value("targetInfos", nlohmann::json::array());
    std::vector<Tab> found;
    for (const auto& target : targets) {
        if (target.value("type", std::string()) != "page") {
            continue;
        }
        try {
            const Tab tab = detail::Access::tab(
                detail::TabState::attach(state, target.value("targetId", std::string()), Wait()));
            // The comparison is with the text "true", so the expression must give a real boolean:
            // a truthy 1 becomes "1" and the tab is left out.
            if (evaluate(tab, expression) == "true") {
                found.push_back(tab);
            }
        } catch (const BrowserError&) {
            // A tab that closed or crashed meanwhile shows nothing.
        }
    }
    return found;
}

void crash_page(const Tab& tab) {
    const auto& state = detail::Access::state(tab);
    state->browser->connection->send("Page.crash", nlohmann::json::object(), state->session_id);
}

void activate(const Tab& tab) {
    detail::Access::state(tab)->browser->connection->call(Wait(), "Target.activateTarget",
                                                          {{"targetId", tab.target_id()}});
}

// Compares the CPU times of all renderers before and after a 300 ms busy loop in the tab's page,
// and repeats this until two spins in a row name the same process. It keeps the page busy for at
// least 600 ms, and throws after nine spins without such a pair.
long renderer_process(const Tab& tab) {
    const auto& browser = detail::Access::state(tab)->browser;
    const auto cpu_times = [&browser] {
        std::map<long, double> times;
        const nlohmann::json info = browser->call(Wait(), "SystemInfo.getProcessInfo");
        for (const auto& process : info.value("processInfo", nlohmann::json::array())) {
            if (process.value("type", std::string()) == "renderer") {
                times[process.value("id", 0L)] = process.value("cpuTime", 0.0);
            }
        }
        return times;
    };
    // The renderer that grew most while the page span, or 0 when none grew by most of the spin.
    const auto busiest_in_a_spin = [&] {
        const auto before = cpu_times();
        evaluate(tab,
                 "(() => { const start = Date.now(); while (Date.now() - start < 300) {} })()");
        long busiest = 0;
        // In seconds, half of the spin. A renderer going from 2.10 to 2.38 grew by 0.28 and is
        // taken; another that grew by 0.20 then no longer beats it.
        double most = 0.15;
        for (const auto& [process, time] : cpu_times()) {
            // A renderer started meanwhile (the browser keeps a spare one ready) did not run
            // the spin: its CPU time is its start-up's.
            const auto earlier = before.find(process);
            if (earlier != before.end() && time - earlier->second > most) {
                most = time - earlier->second;
                busiest = process;
            }
        }
        return busiest;
    };
    // Another page loading meanwhile may keep its renderer busier than the spin for a moment:
    // the one is the renderer that is the busiest in two spins in a row.
    long earlier = busiest_in_a_spin();
    for (int spin = 0; spin < 8; ++spin) {
        const long busiest = busiest_in_a_spin();
        // Zero is excluded because two spins without a clear winner would also be equal. Results
        // of 0, 41, 57, 57 return 57 on the fourth spin.
        if (busiest != 0 && busiest == earlier) {
            return busiest;
        }
        earlier = busiest;
    }
    throw std::runtime_error("no renderer ran the tab's page");
}

// The text is placed inside String(...), so it must be a single expression; statements need a
// function around them, as the spin in renderer_process has. A reply that carries no value gives
// an empty string.
std::string evaluate(const Tab& tab, const std::string& expression) {
    const auto& state = detail::Access::state(tab);
    const nlohmann::json reply =
        state->call(Wait(), "Runtime.evaluate",
                    {{"expression", "String(" + expression + ")"}, {"returnByValue", true}});
    return reply.value("result", nlohmann::json::object()).value("value", std::string());
}

}  // namespace tessel::crawler::testing
