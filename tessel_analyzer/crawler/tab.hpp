#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tessel_analyzer/crawler/captured_response.hpp"
#include "tessel_analyzer/crawler/tab_end.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler {

class Browser;

namespace detail {
struct Access;
class TabState;
}  // namespace detail

// One tab of a browser. Copies share one DevTools session with the tab.
//
// Operations throw ElementGoneError when the tab is closed, PageCrashedError when its page has
// crashed, ConnectionLostError when the browser is gone and BrowserError on any other failure.
// Once the tab has ended in one of these ways, every operation on it, and every wait for its
// responses, ends at once. Every operation waits within the `wait` it is given: InterruptedError
// as soon as its stop is asked for (the default wait never stops).
class Tab {
  public:
    // Starts loading `url` and returns once the browser has committed to the new document; the
    // page may still be loading. The address the tab already shows is loaded again (a reload),
    // as from the address bar. Throws BrowserError when the address cannot be loaded.
    void navigate(const std::string& url, const Wait& wait = {}) const;
    // Closes the tab. Once the stop of `wait` is asked for, the close is asked for without
    // waiting for the tab to go.
    void close(const Wait& wait = {}) const;
    // How the tab has ended, as far as the browser has told so far: nothing while it works.
    std::optional<TabEnd> end() const;
    // Asks the page for a sign of life: nothing when it answers and the tab has not ended,
    // else how the tab has ended. A crashed page never answers; the question fails as soon as
    // the browser reports the crash, and a page silent for the command time-out counts as
    // crashed. So a crash that struck before the question is always known after it.
    std::optional<TabEnd> confirm_alive(const Wait& wait = {}) const;
    // A handle on the browser that holds the tab.
    Browser browser() const;
    // The browser's id of this tab.
    const std::string& target_id() const;

    // Response capture. From start_capture on, every response of this tab whose request
    // address contains `target` is captured in order of arrival, with its body once it has
    // fully arrived; what was captured before is discarded. next_response gives the captured
    // responses one at a time, waiting up to `timeout` for the next one, and nothing
    // when none comes in that time, when the capture is stopped, or when the tab or browser is
    // gone; HeldUpError when the time ran out while this program could not run, and
    // InterruptedError as soon as the stop of `wait` is asked for. stop_capture ends capturing
    // until the next start.
    void start_capture(const std::string& target, const Wait& wait = {}) const;
    std::optional<CapturedResponse> next_response(
        Wait::Duration timeout = std::chrono::seconds(120), const Wait& wait = {}) const;
    void stop_capture() const;
    // How many requests of the target the capture has seen this tab send so far, while
    // capturing; no start resets the count. A captured response whose request_order is above a
    // count taken earlier answers a request that the browser reported after the count was
    // taken. The page reports each request it sends on the same channel, and in the same order,
    // as its answers to commands that it carries out itself (finding elements, reading them), so
    // a count taken after such an answer covers every request the page sent before it.
    std::uint64_t requests_sent() const;

    friend bool operator==(const Tab& left, const Tab& right) {
        return left.target_id() == right.target_id();
    }

  private:
    friend struct detail::Access;
    explicit Tab(std::shared_ptr<detail::TabState> state);
    std::shared_ptr<detail::TabState> state_;
};

}  // namespace tessel::crawler
