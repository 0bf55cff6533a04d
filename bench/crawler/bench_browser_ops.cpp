// Per-operation latency of the browser layer beside Playwright on the same page of the same
// browser (see README.md). Not a test: run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_browser.hpp"
#include "support/test_server.hpp"

using namespace std::chrono_literals;

namespace {

using namespace tessel::crawler;
using Clock = std::chrono::steady_clock;

// Typed into the field and compared with what is read back, so it has to be a text that the page
// leaves unchanged.
constexpr const char* ID_NUMBER = "110101199001011234";
constexpr const char* SEARCH_BUTTON =
    "@class=el-button btn-search el-button--primary el-button--small";
constexpr const char* ID_FIELD = "@class=idcard-input el-input el-input--small el-input--suffix";

double milliseconds_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// Runs action once, appends its duration to samples and hands its result on. The result is stored
// in a variable, so action must return a value; the click and type steps return 0 through the
// comma operator for this reason.
template <typename Action>
auto timed(std::vector<double>& samples, Action action) {
    const auto started = Clock::now();
    auto result = action();
    samples.push_back(milliseconds_since(started));
    return result;
}

// Takes a copy, so sorting leaves the caller's samples in order. It needs at least one value; for
// an even count it returns the upper middle one, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ends the whole run with status 1 before the table is printed, because timings of a step that
// went wrong would mean nothing.
void fail(const std::string& text) {
    std::cerr << text << "\n";
    std::exit(1);
}

// Runs the Node script with the same browser port, pages and number of rounds, and reads its
// standard output as one JSON object that maps operation names to milliseconds.
std::map<std::string, double> playwright_medians(int port, const std::string& page,
                                                 const std::string& capture_page, int rounds) {
    const std::string command = "node " + std::string(TESSEL_SOURCE_DIR) +
                                "/bench/crawler/playwright_peer.js " + std::to_string(port) + " " +
                                page + " " + capture_page + " " + std::to_string(rounds);
    FILE* peer = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // The buffer size is no limit on the output: longer lines arrive in pieces and are joined.
    while (peer && std::fgets(buffer, sizeof buffer, peer)) {
        output += buffer;
    }
    // pclose waits for the script and gives its exit status. It is called only for a pipe that
    // opened, and after the output has been read to its end.
    if (!peer || pclose(peer) != 0) {
        fail("the Playwright peer failed: " + command);
    }
    return nlohmann::json::parse(output).get<std::map<std::string, double>>();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 30;
    testing::TestServer server;
    testing::TestBrowser test_browser;
    const std::string page_url = server.url("/vocabulary.html");
    const std::string capture_url = server.url("/capture.html");
    const std::string answer_url = server.url("/api/grs/answer?body=%7B%22code%22%3A0%7D");

    std::map<std::string, std::vector<double>> samples;
    std::vector<double> absent_overrun;
    for (int round = 0; round < rounds; ++round) {
        const Browser browser =
            timed(samples["attach"], [&] { return get_browser(test_browser.options()); });
        const Tab tab = timed(samples["open_tab"], [&] { return browser.new_tab(); });
        tab.navigate(page_url);
        if (!wait_for_element(tab, SEARCH_BUTTON, 500ms, 20)) {
            fail("the page did not render");
        }
        const auto button =
            timed(samples["find"], [&] { return get_element(tab, SEARCH_BUTTON, 1s); });
        timed(samples["click"], [&] { return (button->click(), 0); });
        const auto field = get_element(tab, ID_FIELD);
        field->click();
        timed(samples["type"], [&] { return (field->type_text(ID_NUMBER), 0); });
        const std::string value = timed(samples["read_value"], [&] { return field->value(); });
        if (value != ID_NUMBER) {
            fail("typed value not read back: " + value);
        }
        const auto started = Clock::now();
        if (get_element(tab, "@class=absent", 100ms)) {
            fail("found an absent element");
        }
        absent_overrun.push_back(milliseconds_since(started) - 100.0);

        tab.navigate(capture_url);
        wait_for_element(tab, "@tag()=body", 500ms, 20);
        const std::string body = timed(samples["capture"], [&] {
            tab.start_capture("/api/grs");
            testing::evaluate(tab, "send('" + answer_url + "')");
            const auto response = tab.next_response(10s);
            tab.stop_capture();
            return response ? response->body : std::string("(none)");
        });
        if (body != "{\"code\":0}") {
            fail("captured body differs: " + body);
        }
        tab.close();
    }

    const auto peer = playwright_medians(test_browser.port(), page_url, capture_url, rounds);
    std::printf("%-12s %12s %14s %8s\n", "operation", "ours (ms)", "playwright (ms)", "ratio");
    for (const char* name :
         {"attach", "open_tab", "find", "click", "type", "read_value", "capture"}) {
        const double ours = median(samples[name]);
        const double theirs = peer.at(name);
        std::printf("%-12s %12.2f %14.2f %8.2f\n", name, ours, theirs, ours / theirs);
    }
    std::printf("absent lookup (time-out 100 ms): overrun median %.2f ms, max %.2f ms\n",
                median(absent_overrun),
                *std::max_element(absent_overrun.begin(), absent_overrun.end()));
    return 0;
}
