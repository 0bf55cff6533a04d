#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler::detail {

// What answers on a local port where a browser's DevTools endpoint is expected.
enum class EndpointKind {
    nothing,   // no program listens on the port
    devtools,  // a DevTools endpoint
    silent,    // a program that takes the connection and never answers (a stopped or hung browser)
    foreign,   // some other program
};

struct EndpointProbe {
    EndpointKind kind = EndpointKind::nothing;
    std::string browser_socket_path;  // path of the browser's WebSocket, for a DevTools endpoint
    bool headless = false;            // a DevTools endpoint of a browser without a window
};

// Asks http://127.0.0.1:{port}/json/version who is there, within `timeout` and the deadline of
// `wait`; InterruptedError as soon as its stop is asked for.
EndpointProbe probe_endpoint(int port, Wait::Duration timeout, const Wait& wait);

// The ids of the browser's page targets, most recently active first (/json/list). Throws
// BrowserError when the endpoint does not answer within `timeout`.
std::vector<std::string> list_page_targets(int port, Wait::Duration timeout, const Wait& wait);

}  // namespace tessel::crawler::detail
