#include "tessel_analyzer/crawler/browser.hpp"

#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/errors.hpp"

namespace tessel::crawler {

namespace {

LaunchOptions options_for(std::optional<int> port, bool headless) {
    LaunchOptions options;
    // 0 means unset here; attach_or_start() turns it into DEFAULT_PORT.
    options.port = port.value_or(0);
    options.headless = headless;
    return options;
}

}  // namespace

Browser get_browser(std::optional<int> port, bool headless) {
    return get_browser(options_for(port, headless));
}

Browser get_browser(const LaunchOptions& options, const Wait& wait) {
    return Browser::attach_or_start(options, wait);
}

Tab open_page(const std::optional<std::string>& url, std::optional<int> port, bool headless) {
    return open_page(url, options_for(port, headless));
}

Tab open_page(const std::optional<std::string>& url, const LaunchOptions& options,
              const Wait& wait) {
    const Browser browser = get_browser(options, wait);
    if (!url) {
        return browser.latest_tab(wait);
    }
    Tab tab = browser.new_tab(wait);
    tab.navigate(*url, wait);
    return tab;
}

Tab open_window(const std::string& url, const LaunchOptions& options, const Wait& wait) {
    Tab tab = get_browser(options, wait).new_window(wait);
    tab.navigate(url, wait);
    return tab;
}

bool browser_listening(int port, const Wait& wait) {
    constexpr auto kProbeTimeout = std::chrono::seconds(2);
    return detail::probe_endpoint(port, kProbeTimeout, wait).kind == detail::EndpointKind::devtools;
}

void quit_browser_at(int port, const Wait& wait) {
    if (browser_listening(port, wait)) {
        LaunchOptions options;
        options.port = port;
        Browser::attach_or_start(options, wait).quit(wait);
    }
}

bool close_tab(const std::optional<Tab>& tab, bool quit_browser, const Wait& wait) {
    if (!tab) {
        return false;
    }
    try {
        tab->close(wait);
        if (quit_browser) {
            tab->browser().quit(wait);
        }
        return true;
    } catch (const BrowserError&) {
        return false;
    } catch (const HeldUpError&) {
        return false;
    }
}

}  // namespace tessel::crawler
