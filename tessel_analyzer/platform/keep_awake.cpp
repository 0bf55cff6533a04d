#include "tessel_analyzer/platform/keep_awake.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessel::platform {

#ifdef _WIN32

namespace {

// The holders alive on this thread, which share its one execution state.
thread_local int holders_on_thread = 0;

}  // namespace

KeepAwake::KeepAwake() {
    held_ =
        holders_on_thread > 0 || SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    if (held_) {
        ++holders_on_thread;
    }
}

KeepAwake::~KeepAwake() {
    if (held_ && --holders_on_thread == 0) {
        SetThreadExecutionState(ES_CONTINUOUS);
    }
}

#else

KeepAwake::KeepAwake() = default;
KeepAwake::~KeepAwake() = default;

#endif

}  // namespace tessel::platform
