#include "tessel_analyzer/crawler/browser_arguments.hpp"

#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::crawler::detail {

std::vector<std::string> browser_arguments(const LaunchOptions& options) {
    std::vector<std::string> arguments = {
        "--remote-debugging-port=" + std::to_string(options.port),
        "--user-data-dir=" + platform::utf8_from_path(options.profile_folder),
        "--no-sandbox",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        // Tabs and windows that are not in front keep their timers and their process priority,
        // and a window that other windows cover is not treated as hidden: lookups in several
        // tabs at once, or behind the user's other windows, run at full speed.
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    };
    if (options.headless) {
        arguments.emplace_back("--headless=new");
    }
    arguments.emplace_back("about:blank");
    return arguments;
}

}  // namespace tessel::crawler::detail
