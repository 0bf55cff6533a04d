#pragma once

#include <string>
#include <vector>

#include "tessel_analyzer/crawler/launch_options.hpp"

namespace tessel::crawler::detail {

// What of the host the browser's arguments depend on.
struct BrowserHost {
    // Runs as root, where Chromium does not start with its sandbox (Linux; Windows has no root).
    bool root = false;
};

// The host this program runs on.
BrowserHost this_host();

// The command-line arguments of a browser started for `options` on `host`, whose port and
// profile folder are already resolved: the DevTools port, the profile, the flags that keep the
// start quick and quiet and the portal page free of the translate bubble, those that keep
// background tabs and covered windows at full speed, no sandbox only for root, and the headless
// flag when asked for.
std::vector<std::string> browser_arguments(const LaunchOptions& options, const BrowserHost& host);

}  // namespace tessel::crawler::detail
