#pragma once

#include <set>
#include <string>
#include <vector>

#include "stop_latency.hpp"

namespace tessel::bench {

// `stops` stops at each of the browser layer's waits that `waits` names (probe, connect, quit;
// "all" for every one), made in this process with the wait's own stop, each at a moment within
// the wait drawn from `seed`: the look at a port whose program takes the connection and never
// answers, the connection to an endpoint whose WebSocket never answers, and the quit of a
// headless Chromium whose process is stopped (SIGSTOP). Milliseconds from the stop to the
// wait's end. A stop lands when it comes while the wait is on; it ends right when the wait ends
// with InterruptedError (the quit: returns; the browser's process must be gone afterwards,
// which is not timed); "intact" counts the same, there being no result to read.
std::vector<StopFigures> measure_browser_stops(int stops, unsigned seed,
                                               const std::set<std::string>& waits);

}  // namespace tessel::bench
