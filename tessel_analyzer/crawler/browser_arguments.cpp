#include "tessel_analyzer/crawler/browser_arguments.hpp"

#include "tessel_analyzer/platform/superuser.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::crawler::detail {

BrowserHost this_host() {
    return {.root = platform::runs_as_root()};
}

std::vector<std::string> browser_arguments(const LaunchOptions& options, const BrowserHost& host) {
    std::vector<std::string> arguments = {
        "--remote-debugging-port=" + std::to_string(options.port),
        "--user-data-dir=" + platform::utf8_from_path(options.profile_folder),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        // Chromium heeds only one --disable-features, so every feature switched off goes into
        // this one. Without translation no bubble offering it covers the portal on a system in
        // another language.
        "--disable-features=Translate",
        // Tabs and windows that are not in front keep their timers and their process priority,
        // and a window that other windows cover or that is off the screen is not treated as
        // hidden: lookups in several tabs at once, off the screen, run at full speed.
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    };
    // The sandbox stays on wherever Chromium starts with it.
    if (host.root) {
        arguments.emplace_back("--no-sandbox");
    }
    if (options.headless) {
        arguments.emplace_back("--headless=new");
        arguments.emplace_back("about:blank");
        return arguments;
    }
    // A window the browser opens at its start is shown in front and takes the keyboard from
    // the program the person types in: the browser starts without one, and every window of a
    // run is opened by the run, in the background (see Browser::new_window). Started so, the
    // browser also stays running when its last window closes.
    arguments.emplace_back("--no-startup-window");
    return arguments;
}

}  // namespace tessel::crawler::detail
