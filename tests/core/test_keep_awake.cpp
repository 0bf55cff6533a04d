// Keeping the computer awake: a holder asks the system on Windows and nothing elsewhere, on the
// main thread and on a thread of its own, one at a time and overlapping. The execution state it
// sets on Windows is checked in tests/windows/test_keep_awake.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tessel_analyzer/platform/keep_awake.hpp"

namespace {

using tessel::platform::KeepAwake;

#ifdef _WIN32
constexpr bool kAsksTheSystem = true;
#else
constexpr bool kAsksTheSystem = false;
#endif

void hold_one_then_two() {
    {
        const KeepAwake alone;
        EXPECT_EQ(alone.held(), kAsksTheSystem);
    }
    std::optional<KeepAwake> first;
    first.emplace();
    const KeepAwake second;
    first.reset();
    EXPECT_EQ(second.held(), kAsksTheSystem);
}

TEST(KeepAwake, HeldWhereTheSystemIsAskedOnAnyThread) {
    hold_one_then_two();
    std::thread worker(hold_one_then_two);
    worker.join();
}

}  // namespace
