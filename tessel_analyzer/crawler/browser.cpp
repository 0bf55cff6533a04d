#include "tessel_analyzer/crawler/browser.hpp"

#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/errors.hpp"

namespace tessel::crawler {

namespace {

LaunchOptions options_for(std::optional<int> port, bool headless) {
    LaunchOptions options;
    options.port = port.value_or(0);
    options.headless = headless;
    return options;
}

}  // namespace

Browser get_browser(std::optional<int> port, bool headless) {
    return get_browser(options_for(port, headless));
}

Browser get_browser(const LaunchOptions& options) {
    return Browser::attach_or_start(options);
}

Tab open_page(const std::optional<std::string>& url, std::optional<int> port, bool headless) {
    return open_page(url, options_for(port, headless));
}

Tab open_page(const std::optional<std::string>& url, const LaunchOptions& options) {
    const Browser browser = get_browser(options);
    if (!url) {
        return browser.latest_tab();
    }
    Tab tab = browser.new_tab();
    tab.navigate(*url);
    return tab;
}

Tab open_window(const std::string& url, const LaunchOptions& options) {
    Tab tab = get_browser(options).new_window();
    tab.navigate(url);
    return tab;
}

bool browser_listening(int port) {
    constexpr double kProbeTimeout = 2.0;
    return detail::probe_endpoint(port, kProbeTimeout).kind == detail::EndpointKind::devtools;
}

void quit_browser_at(int port) {
    if (browser_listening(port)) {
        LaunchOptions options;
        options.port = port;
        Browser::attach_or_start(options).quit();
    }
}

bool close_tab(const std::optional<Tab>& tab, bool quit_browser) {
    if (!tab) {
        return false;
    }
    try {
        tab->close();
        if (quit_browser) {
            tab->browser().quit();
        }
        return true;
    } catch (const BrowserError&) {
        return false;
    } catch (const HeldUpError&) {
        return false;
    }
}

}  // namespace tessel::crawler
