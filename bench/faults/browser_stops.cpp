/*
 * Times how long the browser layer takes to leave a blocking wait once that wait is stopped.
 * measure_browser_stops walks PLANS, draws a delay for each stop and passes it to measure, which
 * sets up a port or a browser that will not answer and hands the blocking call to stop_once. There
 * the call runs on a second thread while the calling thread requests the stop and writes times,
 * counts and faults into the StopFigures passed by reference.
 */
#include "browser_stops.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <stop_token>
#include <thread>

#include "support/silent_port.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/detached_process.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/wait.hpp"

using namespace std::chrono_literals;

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using crawler::testing::SilentPort;

// Only turns a hang into a failure.
constexpr auto HANG_LIMIT = 60s;

// `key` is matched against the caller's set of waits; `name` goes into the figures and the
// progress lines.
struct BrowserStopPlan {
    StopWait wait;
    const char* key;
    const char* name;
    // The stop comes this many seconds into the wait, drawn evenly.
    double earliest;
    double latest;
};

// The rows share one generator in this order, so leaving a wait out changes the delays drawn for
// those after it under the same seed. `latest` has to stay below the time at which the wait would
// end by itself, or the stop does not land.
const BrowserStopPlan PLANS[] = {
    {StopWait::endpoint_probe, "probe", "the look at a port that never answers", 0.05, 1.5},
    {StopWait::connect, "connect", "the connection to a socket that never answers", 0.05, 3.0},
    {StopWait::quit, "quit", "the quit of a browser that answers nothing", 0.05, 2.5},
};

// The process has ended (a zombie not yet reaped counts as ended).
bool process_gone(long process) {
    // Polls for about ten seconds, so a process that outlives the quit yields false instead of a
    // hang.
    const auto by = Clock::now() + 10s;
    while (crawler::detail::process_exists(process)) {
        if (Clock::now() > by) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// One stop: `wait_under_stop` runs with a wait stopped `delay` in; the figures gain its time.
void stop_once(const std::function<bool(const Wait&)>& wait_under_stop, Clock::duration delay,
               StopFigures& figures) {
    // Counted first, so the messages number from 1 and stops that do not land are included.
    ++figures.stops;
    std::stop_source stop;
    // The async policy forces a thread; a deferred call would not start until get() and could not
    // be stopped midway.
    auto waiting = std::async(std::launch::async, [&] {
        try {
            return wait_under_stop(Wait(stop.get_token()));
        } catch (const InterruptedError&) {
            return true;
        }
    });
    const std::string which = "stop " + std::to_string(figures.stops) + ": ";
    // An early end records neither a time nor a landed stop. get() rethrows anything but
    // InterruptedError to the caller.
    if (waiting.wait_for(delay) == std::future_status::ready) {
        figures.faults.push_back(which + "the wait ended before the stop");
        waiting.get();
        return;
    }
    stop.request_stop();
    const auto stopped_at = Clock::now();
    // The future's destructor joins its thread, so returning or throwing here would block on the
    // hung wait; abort leaves without it.
    if (waiting.wait_for(HANG_LIMIT) != std::future_status::ready) {
        figures.faults.push_back(which + "the wait did not end");
        std::abort();
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - stopped_at).count();
    // Recorded before the outcome is read, so a wait that ends wrongly still has its time.
    figures.milliseconds.push_back(milliseconds);
    ++figures.landed;
    bool ended_right = false;
    try {
        ended_right = waiting.get();
    } catch (const std::exception& error) {
        // ended_right stays false, so an exception adds a second fault below.
        figures.faults.push_back(which + error.what());
    }
    if (ended_right) {
        ++figures.exit_interrupted;
        ++figures.results_intact;
    } else {
        figures.faults.push_back(which + "the wait did not end as stopped");
    }
    std::fprintf(stderr, "  %s, %s%.0f ms\n", figures.name.c_str(), which.c_str(), milliseconds);
}

crawler::LaunchOptions options_at(int port) {
    crawler::LaunchOptions options;
    options.port = port;
    return options;
}

void measure(const BrowserStopPlan& plan, Clock::duration delay, StopFigures& figures) {
    switch (plan.wait) {
        case StopWait::endpoint_probe:
        case StopWait::connect: {
            const SilentPort silent(plan.wait == StopWait::connect
                                        ? SilentPort::Kind::silent_socket
                                        : SilentPort::Kind::never_answers);
            stop_once(
                [&](const Wait& wait) {
                    crawler::Browser::attach_or_start(options_at(silent.port()), wait);
                    // A normal return means a browser was attached or started despite the silent
                    // port, which counts as a wrong end.
                    return false;
                },
                delay, figures);
            return;
        }
        case StopWait::quit: {
            crawler::testing::TestBrowser test_browser;
            const crawler::Browser& browser = test_browser.browser();
            // Read while the process still runs; its number is needed again after the quit.
            const long process = browser.process_id();
            ::kill(static_cast<pid_t>(process), SIGSTOP);
            stop_once(
                [&](const Wait& wait) {
                    browser.quit(wait);
                    return true;
                },
                delay, figures);
            if (!process_gone(process)) {
                figures.faults.push_back("stop " + std::to_string(figures.stops) +
                                         ": the browser's process was left running");
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

std::vector<StopFigures> measure_browser_stops(int stops, unsigned seed,
                                               const std::set<std::string>& waits) {
    std::mt19937 generator(seed);
    std::vector<StopFigures> all;
    for (const BrowserStopPlan& plan : PLANS) {
        if (!waits.contains("all") && !waits.contains(plan.key)) {
            continue;
        }
        StopFigures figures;
        figures.wait = plan.wait;
        figures.name = plan.name;
        figures.tabs = 0;
        std::uniform_real_distribution<double> delay(plan.earliest, plan.latest);
        for (int stop = 1; stop <= stops; ++stop) {
            // The drawn seconds are a double, and converting them to the clock's whole ticks needs
            // an explicit cast.
            measure(plan,
                    std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(delay(generator))),
                    figures);
        }
        all.push_back(std::move(figures));
    }
    return all;
}

}  // namespace tessel::bench
