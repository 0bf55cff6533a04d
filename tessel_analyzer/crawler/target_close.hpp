#pragma once

#include <functional>
#include <string>

#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler::detail {

struct BrowserState;

// Asks the browser to close a target until `gone_within(wait)` confirms that it went, at
// most three times. Chromium acknowledges a close that meets a navigation's commit (one that
// swaps the page's main frame, as a redirect to the login page does) and then keeps the tab;
// asking again closes it. A browser that is still unloading the page takes a repeated request
// in its stride.
//
// The first request's failures reach the caller: ConnectionLostError, or BrowserError when
// the browser does not know the target or refuses to close it. A later request that finds
// the target unknown means it went. Returns false when the target is still there after the
// last request's wait.
bool close_until_gone(const BrowserState& browser, const std::string& target_id, const Wait& wait,
                      const std::function<bool(const Wait&)>& gone_within);

}  // namespace tessel::crawler::detail
