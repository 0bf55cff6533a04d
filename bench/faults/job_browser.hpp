#pragma once

#include <optional>

#include "tessel_analyzer/crawler/browser.hpp"

namespace tessel::bench {

// The browser a job uses on `port`, over a DevTools connection of this process's own; nothing
// while none listens there (between two runs of the job), so that none is started from here.
inline std::optional<crawler::Browser> job_browser(int port) {
    if (!crawler::browser_listening(port)) {
        return std::nullopt;
    }
    crawler::LaunchOptions options;
    options.port = port;
    return crawler::get_browser(options);
}

}  // namespace tessel::bench
