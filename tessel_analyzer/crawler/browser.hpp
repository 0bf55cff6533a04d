#pragma once

// The engine's browser layer: starting or attaching to the browser on a local port, tabs,
// element lookups by locator, element actions, a tab's response capture, and two small
// utilities (fetch_json, parse_datetime_from_text).

#include <optional>
#include <string>

#include "tessel_analyzer/crawler/browser_handle.hpp"
#include "tessel_analyzer/crawler/captured_response.hpp"
#include "tessel_analyzer/crawler/datetime_text.hpp"
#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/fetch_json.hpp"
#include "tessel_analyzer/crawler/launch_options.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/crawler/scope.hpp"
#include "tessel_analyzer/crawler/tab.hpp"

namespace tessel::crawler {

// A handle on the browser at `port` (absent or 0: DEFAULT_PORT): the one already listening
// there, or a newly started one, with a window unless `headless`. Failures pass on as
// BrowserError (see Browser::attach_or_start).
// Every wait here is made within `wait`.
Browser get_browser(std::optional<int> port = std::nullopt, bool headless = true);
Browser get_browser(const LaunchOptions& options, const Wait& wait = {});

// With an address: a new tab of the browser at `port`, navigated to `url` (every call opens
// one more tab). Without one: the browser's latest tab, and no tab is opened. Failures pass
// on as BrowserError.
Tab open_page(const std::optional<std::string>& url = std::nullopt,
              std::optional<int> port = std::nullopt, bool headless = true);
Tab open_page(const std::optional<std::string>& url, const LaunchOptions& options,
              const Wait& wait = {});

// A new tab in a window of its own of the browser at the port of `options` (attached or started
// as by get_browser), navigated to `url` (see Browser::new_window): for the lookup tabs, which
// work side by side. Failures pass on as BrowserError.
Tab open_window(const std::string& url, const LaunchOptions& options, const Wait& wait = {});

// True when a browser's DevTools endpoint listens on `port`.
bool browser_listening(int port, const Wait& wait = {});

// Quits (forced) the browser listening on `port`; a port without one is left as it is.
void quit_browser_at(int port, const Wait& wait = {});

// Closes the tab and, when asked, quits its browser (forced). True when that worked; false,
// without an error, for nothing, a tab already closed, a browser that is gone or does not
// answer, and a close cut short by the program being held up.
bool close_tab(const std::optional<Tab>& tab, bool quit_browser = false, const Wait& wait = {});

}  // namespace tessel::crawler
