/*
 * Carries Ctrl-C from the signal handler to the code that polls for it through one atomic flag,
 * which stays set once raised.
 */
#include "tessel_analyzer/cli/stop_signal.hpp"

#include <atomic>
#include <csignal>

namespace tessel::cli {
namespace {

std::atomic<bool> requested{false};

extern "C" void on_interrupt(int) {
    requested.store(true);
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void install_stop_on_interrupt() {
    std::signal(SIGINT, on_interrupt);
}

bool stop_requested() {
    return requested.load();
}

}  // namespace tessel::cli
