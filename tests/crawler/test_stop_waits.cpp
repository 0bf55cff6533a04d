// A stop cuts short the browser layer's waits that no condition variable holds: the look at a
// DevTools endpoint whose program takes the connection and never answers, the connection to an
// endpoint whose WebSocket never answers, and the quit of a browser that answers nothing (its
// process stopped). Each ends within a second of the stop. The time from the stop to the end
// is printed as "[stop latency]".
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <stop_token>
#include <thread>

#include "support/silent_port.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/detached_process.hpp"
#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/wait.hpp"

#ifndef _WIN32
#include <csignal>
#endif

using namespace std::chrono_literals;

namespace tessel::crawler {
namespace {

using Clock = std::chrono::steady_clock;
using testing::SilentPort;

// Into the wait, when the stop comes.
constexpr auto kStopAfter = 300ms;
// What the issue asks of every stop.
constexpr auto kStopBound = 1s;
// Only turns a hang into a failure.
constexpr auto kHangBound = 60s;

// Runs `wait_under_stop` with a wait that is stopped kStopAfter in, and gives the time from the
// stop to its end. `stops_with_error`: it must end with InterruptedError, else without one.
Clock::duration stop_latency(const std::function<void(const Wait&)>& wait_under_stop,
                             bool stops_with_error) {
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { wait_under_stop(Wait(stop.get_token())); });
    if (waiting.wait_for(kStopAfter) == std::future_status::ready) {
        ADD_FAILURE() << "the wait ended before the stop";
        waiting.get();
        return {};
    }
    stop.request_stop();
    const auto stopped_at = Clock::now();
    if (waiting.wait_for(kHangBound) != std::future_status::ready) {
        ADD_FAILURE() << "the wait did not end after the stop";
        std::abort();
    }
    const auto latency = Clock::now() - stopped_at;
    if (stops_with_error) {
        EXPECT_THROW(waiting.get(), InterruptedError);
    } else {
        EXPECT_NO_THROW(waiting.get());
    }
    return latency;
}

void expect_quick(Clock::duration latency, const char* wait) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(latency);
    std::cout << "[stop latency] " << wait << ": " << milliseconds.count() << " ms\n";
    EXPECT_LT(latency, kStopBound) << wait;
}

LaunchOptions options_at(int port) {
    LaunchOptions options;
    options.port = port;
    return options;
}

TEST(StopWaits, TheLookAtAnEndpointThatNeverAnswers) {
    const SilentPort silent(SilentPort::Kind::never_answers);
    const auto latency = stop_latency(
        [&](const Wait& wait) { Browser::attach_or_start(options_at(silent.port()), wait); }, true);
    expect_quick(latency, "endpoint probe");
}

TEST(StopWaits, TheConnectionToAnEndpointWhoseSocketNeverAnswers) {
    const SilentPort silent(SilentPort::Kind::silent_socket);
    ASSERT_EQ(detail::probe_endpoint(silent.port(), 2s, Wait()).kind,
              detail::EndpointKind::devtools);
    const auto latency = stop_latency(
        [&](const Wait& wait) { Browser::attach_or_start(options_at(silent.port()), wait); }, true);
    expect_quick(latency, "connect");
}

#ifndef _WIN32
// A browser whose process is stopped answers nothing: the quit's grace is cut short by the stop,
// and the browser is ended all the same.
TEST(StopWaits, TheQuitOfABrowserThatAnswersNothing) {
    testing::TestBrowser test_browser;
    const Browser& browser = test_browser.browser();
    const long process = browser.process_id();
    ASSERT_GT(process, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(process), SIGSTOP), 0);
    const auto latency = stop_latency([&](const Wait& wait) { browser.quit(wait); }, false);
    expect_quick(latency, "quit");
    const auto gone_by = Clock::now() + 10s;
    while (detail::process_exists(process) && Clock::now() < gone_by) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(detail::process_exists(process)) << "the browser was left running";
}
#endif

}  // namespace
}  // namespace tessel::crawler
