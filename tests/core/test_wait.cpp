// The wait value that every wait of a run takes: its deadline and the earlier one of two, how a
// poll and a condition wait end (done, timed out, held up), and a stop asked for before and
// during a wait. The bounds here only tell a wait that ends from one that runs its time out.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel {
namespace {

using namespace std::chrono_literals;
using Clock = Wait::Clock;

// The stop and a held-up wait pass every handler of ordinary errors: none of the engine's,
// the window's or the command line's `catch (const std::exception&)` can take one for a page
// fault and go on; only a handler that names them meets them.
TEST(WaitTest, TheEndsOfAWaitCutShortAreNoOrdinaryErrors) {
    static_assert(!std::is_base_of_v<std::exception, InterruptedError>);
    static_assert(!std::is_base_of_v<std::exception, HeldUpError>);
    const auto passes_an_ordinary_handler = [](auto thrown) {
        try {
            try {
                throw thrown;
            } catch (const std::exception&) {
                return false;
            }
        } catch (const WaitCutShort& end) {
            return std::string(end.what()) == thrown.what();
        }
    };
    EXPECT_TRUE(passes_an_ordinary_handler(InterruptedError()));
    EXPECT_TRUE(passes_an_ordinary_handler(HeldUpError()));
    EXPECT_STREQ(InterruptedError().what(), "用户终止查询");
}

TEST(WaitTest, HasNoDeadlineUntilGivenOneAndTheEarlierDeadlineWins) {
    const Wait open;
    EXPECT_FALSE(open.has_deadline());
    EXPECT_EQ(open.deadline(), Clock::time_point::max());
    EXPECT_EQ(open.remaining(), Wait::Duration::max());
    EXPECT_FALSE(open.held_up());

    // "No limit" keeps the farthest deadline without running past it.
    EXPECT_FALSE(open.within(Wait::Duration::max()).has_deadline());

    const Wait step = open.within(10s);
    EXPECT_TRUE(step.has_deadline());
    EXPECT_LE(step.remaining(), 10s);
    EXPECT_GT(step.remaining(), 9s);
    EXPECT_EQ(step.within(60s).deadline(), step.deadline());
    EXPECT_EQ(step.within(Wait::Duration::max()).deadline(), step.deadline());
    EXPECT_LT(step.within(1s).deadline(), step.deadline());
    EXPECT_FALSE(step.without_deadline().has_deadline());

    const Wait past = open.within(-5s);
    EXPECT_TRUE(past.expired());
    EXPECT_EQ(past.remaining(), Wait::Duration::zero());
}

TEST(WaitTest, PollEndsDoneOrTimedOutAfterALastLookAtTheDeadline) {
    int looks = 0;
    EXPECT_EQ(Wait().within(5s).poll(1ms, [&] { return ++looks == 3; }), WaitEnd::done);
    EXPECT_EQ(looks, 3);

    looks = 0;
    const auto started = Clock::now();
    EXPECT_EQ(Wait().within(50ms).poll(10ms, [&] { return ++looks, false; }), WaitEnd::timed_out);
    EXPECT_GE(Clock::now() - started, 50ms);
    EXPECT_GE(looks, 2);

    looks = 0;
    EXPECT_EQ(Wait().within(0s).poll(10ms, [&] { return ++looks, false; }), WaitEnd::timed_out);
    EXPECT_EQ(looks, 1);
}

// A look that comes back long after the deadline (the process was stopped meanwhile) cannot
// tell that what it looked for never came.
TEST(WaitTest, AWaitThatCouldNotLookWhenItsTimeRanOutIsHeldUp) {
    const Wait wait = Wait().within(10ms);
    EXPECT_EQ(wait.poll(1ms,
                        [] {
                            std::this_thread::sleep_for(Wait::HELD_UP_MARGIN + 100ms);
                            return false;
                        }),
              WaitEnd::held_up);
    EXPECT_TRUE(wait.held_up());
    EXPECT_EQ(wait.end_without_result(), WaitEnd::held_up);
    EXPECT_FALSE(Wait().within(1h).held_up());
}

TEST(WaitTest, ConditionWaitEndsDoneOrTimedOut) {
    std::mutex mutex;
    std::condition_variable_any signal;
    bool ready = false;
    std::jthread setter([&] {
        std::this_thread::sleep_for(20ms);
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        signal.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_EQ(Wait().until(signal, lock, [&] { return ready; }), WaitEnd::done);
        EXPECT_EQ(Wait().within(20ms).until(signal, lock, [] { return false; }),
                  WaitEnd::timed_out);
    }
}

// A stop asked for before a wait ends it before it waits; one asked for during a wait ends it
// at once, a pause, a poll and a condition wait without a deadline alike.
TEST(WaitTest, AStopEndsEveryKindOfWaitBeforeAndDuringIt) {
    {
        std::stop_source stop;
        stop.request_stop();
        const Wait stopped(stop.get_token());
        int looks = 0;
        EXPECT_THROW(stopped.pause(0s), InterruptedError);
        EXPECT_THROW(stopped.poll(1ms, [&] { return ++looks > 0; }), InterruptedError);
        EXPECT_EQ(looks, 0);
        EXPECT_THROW(stopped.throw_if_stopped(), InterruptedError);
    }
    std::mutex mutex;
    std::condition_variable_any signal;
    const auto ends_at_once = [](const auto& wait_under_stop) {
        std::stop_source stop;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(50ms);
            stop.request_stop();
        });
        const auto started = Clock::now();
        EXPECT_THROW(wait_under_stop(Wait(stop.get_token())), InterruptedError);
        EXPECT_LT(Clock::now() - started, 5s);
    };
    ends_at_once([](const Wait& wait) { wait.pause(1h); });
    ends_at_once([](const Wait& wait) { wait.within(1h).poll(10ms, [] { return false; }); });
    ends_at_once([&](const Wait& wait) {
        std::unique_lock lock(mutex);
        wait.until(signal, lock, [] { return false; });
    });
}

TEST(WaitTest, SecondsTextShowsFractions) {
    EXPECT_EQ(seconds_text(2500ms), "2.5");
    EXPECT_EQ(seconds_text(30s), "30");
}

}  // namespace
}  // namespace tessel
