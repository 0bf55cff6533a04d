// The execution state that keeps Windows awake while a job runs: set by the first holder on the
// thread, kept while any holder there lives, cleared by the last. SetThreadExecutionState gives
// the thread's previous state, which is how the test reads it.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "tessel_analyzer/platform/keep_awake.hpp"

namespace {

using tessel::platform::KeepAwake;

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

// The thread's execution state, left as it was.
EXECUTION_STATE thread_state() {
    const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state | ES_CONTINUOUS);
    return state;
}

TEST(KeepAwake, TheSystemStaysAwakeWhileAHolderLives) {
    SetThreadExecutionState(ES_CONTINUOUS);
    {
        const KeepAwake awake;
        ASSERT_TRUE(awake.held());
        EXPECT_EQ(thread_state(), kAwake);
    }
    EXPECT_EQ(thread_state(), ES_CONTINUOUS);
}

TEST(KeepAwake, OverlappingHoldersKeepItUntilTheLastHasGone) {
    SetThreadExecutionState(ES_CONTINUOUS);
    std::optional<KeepAwake> first;
    first.emplace();
    {
        const KeepAwake second;
        EXPECT_TRUE(second.held());
        EXPECT_EQ(thread_state(), kAwake);
    }
    EXPECT_EQ(thread_state(), kAwake);
    first.reset();
    EXPECT_EQ(thread_state(), ES_CONTINUOUS);
    const KeepAwake again;
    EXPECT_TRUE(again.held());
    EXPECT_EQ(thread_state(), kAwake);
}

}  // namespace
